// Sequential little-endian reading and writing of byte buffers. ByteCursor reads fields one after
// another and never past the end: a read that does not fit yields 0 (or an empty span), leaves the
// position where it was and marks the cursor failed, so a parser can read a whole record and ask
// Ok() once. ByteWriter appends fields in the same order for the formats this program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/core/bytes.h"

namespace vos {

class ByteCursor {
public:
    explicit ByteCursor(ByteSpan data, std::size_t offset = 0)
        : data_(data), pos_(offset <= data.size() ? offset : data.size()),
          ok_(offset <= data.size()) {}

    // Each returns the field at the position and moves past it; 0 when it does not fit.
    std::uint8_t U8() { return static_cast<std::uint8_t>(Take(1, ReadU8(data_, pos_))); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Take(2, ReadU16(data_, pos_))); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Take(4, ReadU32(data_, pos_))); }
    std::uint64_t U64() { return Take(8, ReadU64(data_, pos_)); }
    // The next `count` bytes, moving past them; empty (and failed) when fewer remain.
    ByteSpan Bytes(std::size_t count) {
        if (!Fits(count)) return {};
        const ByteSpan out = data_.subspan(pos_, count);
        pos_ += count;
        return out;
    }
    // Moves past `count` bytes; false (and failed) when fewer remain.
    bool Skip(std::size_t count) { return Fits(count) ? (pos_ += count, true) : false; }

    // True while every read so far fitted.
    bool Ok() const { return ok_; }
    std::size_t Offset() const { return pos_; }
    std::size_t Remaining() const { return data_.size() - pos_; }
    // The bytes not read yet, to look ahead without moving.
    ByteSpan Rest() const { return data_.subspan(pos_); }

private:
    bool Fits(std::size_t count) {
        if (Remaining() >= count) return true;
        ok_ = false;
        return false;
    }
    std::uint64_t Take(std::size_t count, std::uint64_t value) {
        if (!Fits(count)) return 0;
        pos_ += count;
        return value;
    }

    ByteSpan data_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

class ByteWriter {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) { Le(v, 2); }
    void U32(std::uint32_t v) { Le(v, 4); }
    void U64(std::uint64_t v) { Le(v, 8); }
    void Bytes(ByteSpan data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    std::size_t Size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& Data() const { return bytes_; }
    // Hands the written bytes over; the writer is empty afterwards.
    std::vector<std::uint8_t> Take() { return std::exchange(bytes_, {}); }

private:
    void Le(std::uint64_t v, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace vos
