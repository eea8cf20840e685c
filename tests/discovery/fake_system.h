// A fake machine for discovery tests: a sysfs tree, a mountinfo file, a udev database and a "dev"
// folder whose files stand for the disks' devices, all in a temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/discovery/drive_context.h"
#include "support/temp_dir.h"

namespace vos::test {

struct FakeDisk {
    std::string name; // sdb
    bool removable = true;
    std::uint64_t sectors = 0; // 0: no size file (the disk cannot be described)
    std::string bus = "usb";   // part of the sysfs device path: usb, ata, mmc, virtio
    std::string vendor = "Generic";
    std::string model = "STORAGE DEVICE";
    std::string rev = "1.00";
    std::string majorMinor; // "8:16"
    std::string serial;     // written to the udev database
    bool withDevice = true; // false: a virtual device without "device"
};

class FakeSystem {
public:
    FakeSystem();
    // Adds the disk to sysfs and a sparse file of its size to the dev folder.
    void AddDisk(const FakeDisk& disk);
    void AddPartition(const std::string& disk, const std::string& name, std::uint64_t start,
                      std::uint64_t sectors, const std::string& majorMinor);
    // Writes `bytes` at sector `sector` of the disk's device file.
    void WriteSector(const std::string& disk, std::uint64_t sector,
                     const std::vector<std::uint8_t>& bytes);
    void AddMount(const std::string& majorMinor, const std::string& mountPoint,
                  const std::string& fsType, const std::string& source);
    // Device paths (in the dev folder) that fail to open with EACCES.
    void DenyAccess(const std::string& name) { denied_.push_back(Dev(name)); }

    DriveSources Sources(std::vector<std::string> images = {}) const;
    std::string Dev(const std::string& name) const { return (dir_.Path() / "dev" / name).string(); }
    const std::filesystem::path& Root() const { return dir_.Path(); }
    // Volume facts returned for a device path.
    std::map<std::string, VolumeProbe> probes;
    std::map<std::string, VolumeSizes> sizes; // by mount point

private:
    TempDir dir_;
    std::string mountinfo_;
    std::vector<std::string> denied_;
};

} // namespace vos::test
