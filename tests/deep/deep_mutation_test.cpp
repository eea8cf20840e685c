// Deep scans on damaged media: the fixture cards with seeded random damage (random bytes,
// forged directory and record headers, forged boot sectors with absurd sizes) must never crash,
// hang or allocate without bound; every folder of what they rebuild can be listed.
#include <gtest/gtest.h>

#include <random>

#include "basic/fixtures.h"
#include "engine/deep/deep_search.h"
#include "support/temp_dir.h"

namespace vos {
namespace {

void ListEverything(DeepSearch& deep) {
    std::vector<TreeHandle> stack{deep.ctx.tree.Root()};
    std::size_t listed = 0;
    while (!stack.empty() && listed < 5000) {
        const TreeHandle h = stack.back();
        stack.pop_back();
        FolderListing listing;
        deep.FillListing(h, listing);
        ++listed;
        if (const auto* n = deep.ctx.tree.GetNode(h))
            stack.insert(stack.end(), n->children.begin(), n->children.end());
    }
}

void Damage(std::vector<std::uint8_t>& bytes, std::mt19937& rng) {
    const std::uint64_t sectors = bytes.size() / SectorSize;
    std::uniform_int_distribution<std::uint64_t> pick(0, sectors - 1);
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 3);
    for (int i = 0; i < 300; ++i) {
        std::uint8_t* s = bytes.data() + pick(rng) * SectorSize;
        switch (kind(rng)) {
        case 0: // random bytes
            for (int k = 0; k < 64; ++k) s[byte(rng) * 2] = static_cast<std::uint8_t>(byte(rng));
            break;
        case 1: // a forged directory cluster with random clusters
            std::memcpy(s, ".          ", 11);
            std::memcpy(s + 32, "..         ", 11);
            for (int k : {20, 21, 26, 27, 52, 53, 58, 59})
                s[k] = static_cast<std::uint8_t>(byte(rng));
            break;
        case 2: // a forged boot sector with random layout and sizes
            for (int k = 11; k < 64; ++k) s[k] = static_cast<std::uint8_t>(byte(rng));
            std::memcpy(s + (byte(rng) & 1 ? 82 : 54), byte(rng) & 1 ? "FAT32   " : "FAT16   ", 8);
            s[510] = 0x55;
            s[511] = 0xAA;
            break;
        default: // a forged record header
            std::memcpy(s, "FILE", 4);
            s[28] = 0x00;
            s[29] = 0x04;
            for (int k = 4; k < 60; k += 3) s[k] = static_cast<std::uint8_t>(byte(rng));
            break;
        }
    }
}

TEST(DeepMutation, DamagedCardsNeverCrashOrHang) {
    test::TempDir dir;
    struct Case {
        const char* fixture;
        FileSystemKind fs;
    } cases[] = {{"fat16-noboot", FileSystemKind::Fat16},
                 {"ntfs-noboot", FileSystemKind::Ntfs},
                 {"fat16-noboot", FileSystemKind::Fat32}};
    for (const Case& c : cases) {
        const auto path = test::UnpackFixture(dir, "deep", c.fixture);
        const std::vector<std::uint8_t> original = test::ReadFile(path);
        for (std::uint32_t seed = 1; seed <= 8; ++seed) {
            std::mt19937 rng(seed);
            std::vector<std::uint8_t> bytes = original;
            Damage(bytes, rng);
            MemoryImage image(std::move(bytes));
            const std::uint64_t n = image.SectorCount();
            DeepSearch deep(image, {c.fs, 0, n, 0, n});
            deep.Run(NullObserver());
            ListEverything(deep);
            SUCCEED() << c.fixture << " " << c.fs << " seed " << seed;
        }
    }
}

} // namespace
} // namespace vos
