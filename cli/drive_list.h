// The drive list as the command line sees it: the machine's removable disks (from sysfs) and the
// disk images given with --image, numbered as the drive tree numbers them.
#pragma once

#include <string>
#include <vector>

#include "engine/discovery/drive_context.h"

namespace vos::cli {

// The sources of the drive tree for `images`; the real disks come from /sys unless
// VOS_SYSFS_ROOT (and VOS_MOUNTINFO, VOS_DEV_ROOT) point elsewhere, which tests use.
DriveSources CliDriveSources(const std::vector<std::string>& images);

// The disk number of `device`: its place among the machine's whole disks, or after them for an
// image file (its place among `images`, or just after the real disks when it is not one of them).
int DiskNumberOf(const std::string& device, const std::vector<std::string>& images = {});

} // namespace vos::cli
