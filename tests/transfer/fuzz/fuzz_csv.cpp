// libFuzzer target: the CSV reader on any bytes, in each encoding it can be asked for. A refusal
// is a TransferError; anything else (a crash, a sanitizer report, another exception) is a finding.

#include "transfer/CsvReader.h"
#include "transfer/TransferError.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const TextEncoding encoding : {TextEncoding::Automatic, TextEncoding::Utf8, TextEncoding::Gb18030}) {
        try {
            (void)ReadCsv(bytes, encoding);
        } catch (const TransferError &) {
        }
    }
    return 0;
}
