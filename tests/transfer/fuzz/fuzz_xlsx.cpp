// libFuzzer target: the .xlsx reader on any bytes. Bytes that begin as a zip are read as they
// are; any others are the XML of a workbook's sheet, shared strings and styles (separated by NUL,
// an empty one left out) packed into a well-formed zip first, since a mutated zip rarely gets past its
// checksums. A refusal is a TransferError; anything else (a crash, a sanitizer report, another exception) is
// a finding.

#include "transfer/TransferError.h"
#include "transfer/XlsxReader.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

QByteArray Zip(const std::vector<std::pair<const char *, QByteArray>> &parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("zip_open_from_source");
    for (const auto &[name, data] : parts) {
        if (data.isEmpty())
            continue;
        zip_file_add(archive, name,
                     zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0),
                     ZIP_FL_OVERWRITE);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error("zip_close");
    QByteArray bytes;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        bytes.resize(qsizetype(zip_source_tell(buffer)));
        zip_source_seek(buffer, 0, SEEK_SET);
        zip_source_read(buffer, bytes.data(), zip_uint64_t(bytes.size()));
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return bytes;
}

QByteArray Workbook(const QByteArray &input) {
    const QList<QByteArray> xml = input.split('\0');
    return Zip(
        {{"xl/workbook.xml",
          R"(<workbook xmlns:r="r"><workbookPr/><sheets><sheet name="a" r:id="rId1"/></sheets></workbook>)"},
         {"xl/_rels/workbook.xml.rels",
          R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
          R"(<Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.xml"/>)"
          R"(<Relationship Id="rId3" Type="x/styles" Target="/xl/styles.xml"/></Relationships>)"},
         {"xl/worksheets/sheet1.xml", xml.value(0)},
         {"xl/sharedStrings.xml", xml.value(1)},
         {"xl/styles.xml", xml.value(2)}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        (void)ReadXlsx(input.startsWith("PK") ? input : Workbook(input));
    } catch (const TransferError &) {
    }
    return 0;
}
