// libFuzzer target: the CSV and .xlsx readers on any bytes. A reader may refuse the input with a
// TransferError; anything else (a crash, a sanitizer report, another exception) is a finding.

#include "transfer/TableReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const TextEncoding encoding : {TextEncoding::Automatic, TextEncoding::Gb18030}) {
        try {
            (void)ReadCsv(bytes, encoding);
        } catch (const TransferError &) {
        }
    }
    try {
        (void)ReadXlsx(bytes);
    } catch (const TransferError &) {
    }
    return 0;
}
