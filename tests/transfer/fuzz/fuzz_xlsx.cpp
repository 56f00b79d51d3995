// libFuzzer target: the .xlsx reader on any bytes. A refusal is a TransferError; anything else (a
// crash, a sanitizer report, another exception) is a finding.

#include "transfer/TableReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    try {
        (void)ReadXlsx(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const TransferError &) {
    }
    return 0;
}
