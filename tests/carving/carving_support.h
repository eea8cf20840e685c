// Helpers for the carving tests: definition text built from tuples, hooks that keep carved files
// in memory, and prompts that answer as told.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/carving/carving_engine.h"
#include "engine/carving/definitions.h"

namespace vos::test {

struct Def {
    std::string extension; // ".JPG"
    std::string hex;
    int position = 1;
    std::uint64_t maxSize = 100000000;
    std::string description = "Test Type";
};

// The six-line text of the records, as a definition file holds it.
inline std::string DefinitionText(const std::vector<Def>& defs) {
    std::string text;
    for (const auto& d : defs) {
        text += "Extension:" + d.extension + "\r\n";
        text += "Maximum Size:" + std::to_string(d.maxSize) + "\r\n";
        text += "Header Bytes:" + d.hex + "\r\n";
        text += "Header Position:" + std::to_string(d.position) + "\r\n";
        text += "Reserved:\r\n";
        text += "Description:" + d.description + "\r\n";
    }
    return text;
}

inline DefinitionSet MakeSet(const std::vector<Def>& defs) {
    DefinitionSet set;
    ParseDefinitions(DefinitionText(defs), set);
    return set;
}

struct CarvedRecord {
    std::string name;
    std::string extension;
    std::uint64_t startSector = 0;
    std::vector<std::uint8_t> bytes;
    bool stopping = false;
};

// Keeps every carved file in memory; names files <EXT><n> with one counter per pass.
class RecordingHooks : public CarvingHooks {
public:
    explicit RecordingHooks(bool firstOnly) : firstOnly_(firstOnly) {}
    bool FirstMatchOnly() const override { return firstOnly_; }
    std::string NameNewFile(const FileType1& record) override {
        return BuildCarvedFileName("F", record.extension, "", ++counter_);
    }
    bool BeginFile(CarvedFile& file) override {
        file.sinkHandle = static_cast<int>(open_.size());
        open_.push_back({file.fileName, file.extension, file.startSector, {}, false});
        if (onBegin) onBegin(file);
        return true;
    }
    bool AppendData(CarvedFile& file, ByteSpan bytes) override {
        auto& b = open_[static_cast<std::size_t>(file.sinkHandle)].bytes;
        b.insert(b.end(), bytes.begin(), bytes.end());
        return !failAppend;
    }
    bool TruncateFile(CarvedFile& file, std::uint64_t size) override {
        auto& b = open_[static_cast<std::size_t>(file.sinkHandle)].bytes;
        if (size < b.size()) b.resize(size);
        return true;
    }
    void DiscardFile(CarvedFile& file) override { discarded.push_back(file.fileName); }
    void ReportCarvedFile(CarvedFile& file, bool stopping) override {
        CarvedRecord r = open_[static_cast<std::size_t>(file.sinkHandle)];
        r.stopping = stopping;
        EXPECT_EQ(r.bytes.size(), file.size);
        files.push_back(std::move(r));
    }
    std::vector<CarvedRecord> files;
    std::vector<std::string> discarded; // begun, then found to be part of another file
    std::function<void(const CarvedFile&)> onBegin;
    bool failAppend = false;

private:
    bool firstOnly_;
    std::uint64_t counter_ = 0;
    std::vector<CarvedRecord> open_;
};

// Answers the media-removed prompt from a script, then with the last answer.
class ScriptedPrompt : public MediaRemovedPrompt {
public:
    explicit ScriptedPrompt(std::vector<MediaRemovedAnswer> answers)
        : answers_(std::move(answers)) {}
    MediaRemovedAnswer Ask(const std::string&, std::uint64_t sector) override {
        sectors.push_back(sector);
        const std::size_t i = std::min(asked_++, answers_.size() - 1);
        return answers_[i];
    }
    std::vector<std::uint64_t> sectors;

private:
    std::vector<MediaRemovedAnswer> answers_;
    std::size_t asked_ = 0;
};

} // namespace vos::test
