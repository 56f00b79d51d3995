/*
 * Packs rows of typed cells into byte strings and reads single cells back out of them. RowBuilder
 * writes a row as an optional 8-byte row id, then its cells in column order. The store copies that
 * blob into its arena, and cell() walks the headers from the row's start. Whether blobs begin with
 * a row id must match withRowIds_, or every header is read from the wrong place.
 */
#include "db/RowStore.h"

#include <cstring>

namespace {

constexpr std::size_t kBlockSize = 256 * 1024;

// Seven bits a byte, lowest first, with the high bit set while more follow: 0x81 0x01 gives 1 + (1
// << 7) = 129, the header of a 32-byte text.
const char *readVarint(const char *p, std::uint64_t &value) {
    value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<std::uint8_t>(*p++);
        value |= std::uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return p;
        shift += 7;
    }
}

}  // namespace

qint64 RowStore::Cell::integer() const {
    qint64 v = 0;
    if (kind == CellKind::Integer && bytes.size() == sizeof v)
        std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

QString RowStore::Cell::text() const {
    switch (kind) {
        case CellKind::Null:
            return {};
        case CellKind::Integer:
            return QString::number(integer());
        case CellKind::Text:
            break;
    }
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

void RowStore::RowBuilder::header(std::size_t length, CellKind kind) {
    std::uint64_t v = (std::uint64_t(length) << 2) | std::uint64_t(kind);
    // A 31-byte text still fits, as 31 << 2 | 1 = 125; 32 bytes give 129 and take two.
    if (v < 0x80) {  // most cells: one byte
        blob_.push_back(char(v));
        return;
    }
    do {
        std::uint8_t byte = v & 0x7f;
        v >>= 7;
        if (v)
            byte |= 0x80;
        blob_.push_back(char(byte));
    } while (v);
}

void RowStore::RowBuilder::addRowId(qint64 rowid) {
    blob_.append(reinterpret_cast<const char *>(&rowid), sizeof rowid);
}

void RowStore::RowBuilder::addNull() {
    header(0, CellKind::Null);
}

void RowStore::RowBuilder::addText(std::string_view utf8) {
    header(utf8.size(), CellKind::Text);
    blob_.append(utf8);
}

void RowStore::RowBuilder::addInteger(qint64 value) {
    header(sizeof value, CellKind::Integer);
    blob_.append(reinterpret_cast<const char *>(&value), sizeof value);
}

RowStore::RowStore(int columns, bool withRowIds) : columns_(columns), withRowIds_(withRowIds) {}

// The returned pointer outlives growth of blocks_, which moves the unique_ptrs and not the arrays.
const char *RowStore::store(std::string_view blob) {
    if (blob.size() > freeBytes_) {
        // A blob larger than kBlockSize gets a block of exactly its size; the rest of the previous
        // block stays unused.
        const std::size_t size = std::max(kBlockSize, blob.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        free_ = blocks_.back().get();
        freeBytes_ = size;
    }
    char *at = free_;
    std::memcpy(at, blob.data(), blob.size());
    free_ += blob.size();
    freeBytes_ -= blob.size();
    return at;
}

void RowStore::append(std::string_view blob) {
    rows_.push_back(store(blob));
}

// The old bytes stay in their block, so a Cell read earlier still views the old value.
void RowStore::replace(int row, std::string_view blob) {
    rows_[std::size_t(row)] = store(blob);
}

RowStore::Cell RowStore::cell(int row, int column) const {
    const char *p = rows_[std::size_t(row)];
    if (withRowIds_)
        p += sizeof(qint64);
    // Only reaching the wanted column ends the walk, so column must be below the number of cells
    // in the row.
    for (int c = 0;; ++c) {
        std::uint64_t header;
        p = readVarint(p, header);
        const std::size_t length = header >> 2;
        if (c == column)
            return Cell{CellKind(header & 3), std::string_view(p, length)};
        p += length;
    }
}

qint64 RowStore::rowId(int row) const {
    qint64 id = 0;
    if (withRowIds_)
        std::memcpy(&id, rows_[std::size_t(row)], sizeof id);
    return id;
}
