/*
 * Builds a fake Linux machine inside a temporary folder, with sysfs block entries, device files,
 * udev records and a mountinfo file, and Sources hands discovery roots pointing there. WriteSector
 * needs AddDisk to have created the disk's device file first. Sources copies the denied list and
 * the probe and size maps when it is called, so later changes do not reach hooks that were already
 * returned.
 */
#include "discovery/fake_system.h"

#include <cerrno>
#include <fstream>

namespace vos::test {
namespace fs = std::filesystem;

namespace {
// Creates missing parent folders, then writes the text with a trailing newline, the way sysfs
// attribute files end.
void Put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}
} // namespace

// Creating these folders up front makes the roots exist even with no disks added. The mountinfo
// file appears only after the first AddMount.
FakeSystem::FakeSystem() {
    fs::create_directories(dir_.Path() / "sys/block");
    fs::create_directories(dir_.Path() / "dev");
    fs::create_directories(dir_.Path() / "udev");
    fs::create_directories(dir_.Path() / "devices");
}

void FakeSystem::AddDisk(const FakeDisk& d) {
    const fs::path block = dir_.Path() / "sys/block" / d.name;
    fs::create_directories(block);
    if (d.withDevice) {
        // The device link points into a bus-specific device folder, as sysfs does.
        const fs::path device =
            dir_.Path() / "devices" / ("pci0000:00/" + d.bus + "1/host0/" + d.name);
        fs::create_directories(device);
        Put(device / "vendor", d.vendor);
        Put(device / "model", d.model);
        Put(device / "rev", d.rev);
        fs::create_directory_symlink(device, block / "device");
    }
    Put(block / "removable", d.removable ? "1" : "0");
    // With zero sectors there is no size file and no resize, so the device file stays empty.
    if (d.sectors) Put(block / "size", std::to_string(d.sectors));
    if (!d.majorMinor.empty()) Put(block / "dev", d.majorMinor);
    // The record is named "b" plus major:minor, for example "b8:16". It is written only when both
    // the serial and the numbers are known.
    if (!d.serial.empty() && !d.majorMinor.empty())
        Put(dir_.Path() / "udev" / ("b" + d.majorMinor),
            "S:disk/by-id/x\nE:ID_SERIAL=Generic_x\nE:ID_SERIAL_SHORT=" + d.serial);
    // The truncating open creates an empty device file. The resize then makes it, for example,
    // 2048 sectors × 512 = 1048576 bytes.
    std::ofstream dev(Dev(d.name), std::ios::binary | std::ios::trunc);
    dev.close();
    if (d.sectors) fs::resize_file(Dev(d.name), d.sectors * 512);
}

void FakeSystem::AddPartition(const std::string& disk, const std::string& name, std::uint64_t start,
                              std::uint64_t sectors, const std::string& majorMinor) {
    // The partition folder sits inside its disk's sysfs folder.
    const fs::path part = dir_.Path() / "sys/block" / disk / name;
    Put(part / "partition", "1");
    Put(part / "start", std::to_string(start));
    Put(part / "size", std::to_string(sectors));
    Put(part / "dev", majorMinor);
}

void FakeSystem::WriteSector(const std::string& disk, std::uint64_t sector,
                             const std::vector<std::uint8_t>& bytes) {
    // Opening with in|out does not create the file.
    std::fstream f(Dev(disk), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(sector * 512));
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void FakeSystem::AddMount(const std::string& majorMinor, const std::string& mountPoint,
                          const std::string& fsType, const std::string& source) {
    // Each call appends one line with fixed ids 40 and 28 and root "/", then rewrites the whole
    // file.
    mountinfo_ += "40 28 " + majorMinor + " / " + mountPoint + " rw,relatime shared:1 - " + fsType +
                  " " + source + " rw\n";
    std::ofstream(dir_.Path() / "mountinfo") << mountinfo_;
}

DriveSources FakeSystem::Sources(std::vector<std::string> images) const {
    DriveSources s;
    s.roots.sysfs = (dir_.Path() / "sys").string();
    s.roots.dev = (dir_.Path() / "dev").string();
    s.roots.udevData = (dir_.Path() / "udev").string();
    s.roots.mountinfo = (dir_.Path() / "mountinfo").string();
    // Each hook holds its own copy, so it does not depend on this object outliving it.
    const auto denied = denied_;
    s.roots.deviceQuery = [denied](const std::string& path) {
        DeviceQueryResult r;
        for (const auto& d : denied)
            if (d == path) r.openError = EACCES;
        return r;
    };
    // Denied paths fail with EACCES before any open is tried. Other paths are opened read-only.
    s.open = [denied](const std::string& path, int& error) -> std::unique_ptr<SectorSource> {
        for (const auto& d : denied)
            if (d == path) {
                error = EACCES;
                return nullptr;
            }
        return OpenReadOnly(path, error);
    };
    const auto probes = this->probes;
    const auto sizes = this->sizes;
    // A path that is not in the map gives a default VolumeProbe.
    s.volumes.prober = [probes](const std::string& path) {
        const auto it = probes.find(path);
        return it == probes.end() ? VolumeProbe{} : it->second;
    };
    s.volumes.sizer = [sizes](const std::string& mountPoint) {
        const auto it = sizes.find(mountPoint);
        return it == sizes.end() ? VolumeSizes{} : it->second;
    };
    s.systemName = "testhost";
    s.images = std::move(images);
    return s;
}

} // namespace vos::test
