// libFuzzer target: the .xls reader on any bytes. Bytes that begin as a compound file are read
// as they are, through libolecf; any others are taken as the workbook stream itself and go straight
// to the BIFF8 reader, since a mutated compound file rarely gets past its own tables. A refusal
// is a TransferError; anything else (a crash, a sanitizer report, another exception) is a finding.

#include "transfer/Biff8.h"
#include "transfer/TransferError.h"
#include "transfer/XlsReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        if (input.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            (void)ReadXls(input);
        else
            (void)ReadBiff8FirstSheet(input);
    } catch (const TransferError &) {
    }
    return 0;
}
