# Import, export and report: linked into library-admin only, so that the desk program carries none
# of the file formats' libraries.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# libgsf opens .xls compound files; a build without it (a sysroot that lacks it) refuses .xls.
pkg_check_modules(GSF QUIET IMPORTED_TARGET libgsf-1)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
find_path(LIBCSV_INCLUDE_DIR csv.h REQUIRED)
find_library(LIBCSV_LIBRARY csv REQUIRED)

# Cataloguing: MARC records in (YAZ), barcode labels and reader cards out (Zint), the stocktake.
# A build without YAZ and Zint (the Windows one, so far) gets commands that say so.
pkg_check_modules(YAZ IMPORTED_TARGET yaz)
find_path(ZINT_INCLUDE_DIR zint.h)
find_library(ZINT_LIBRARY zint)
if(YAZ_FOUND AND ZINT_INCLUDE_DIR AND ZINT_LIBRARY)
    set(LIBRARY_WITH_CATALOGUE ON)
else()
    set(LIBRARY_WITH_CATALOGUE OFF)
    message(STATUS "YAZ or Zint not found: library-admin without MARC records, labels and the stocktake")
endif()

# The sheet readers alone: also what the fuzz targets link.
add_library(library_tables STATIC
    src/transfer/TransferError.h src/transfer/Table.h src/transfer/TableSink.h src/transfer/RowReader.h
    src/transfer/SheetReader.h src/transfer/SheetReader.cpp
    src/transfer/HandedInFile.h src/transfer/HandedInFile.cpp
    src/transfer/CsvText.h src/transfer/CsvText.cpp
    src/transfer/CellTexts.h src/transfer/CellTexts.cpp
    src/transfer/TableBuilder.h src/transfer/TableBuilder.cpp
    src/transfer/ReadAhead.h src/transfer/ReadAhead.cpp
    src/transfer/NumberFormats.h src/transfer/NumberFormats.cpp
    src/transfer/FileErrors.h src/transfer/FileErrors.cpp
    src/transfer/CsvReader.h src/transfer/CsvReader.cpp
    src/transfer/SheetXmlReader.h src/transfer/SheetXmlReader.cpp
    src/transfer/XlsxReader.h src/transfer/XlsxReader.cpp
    src/transfer/Biff8.h src/transfer/Biff8.cpp
    src/transfer/XlsReader.h src/transfer/XlsReader.cpp)
target_include_directories(library_tables PRIVATE ${LIBCSV_INCLUDE_DIR})
find_package(Threads REQUIRED)
target_link_libraries(library_tables PUBLIC project_options Qt6::Core PRIVATE PkgConfig::LIBZIP ${LIBCSV_LIBRARY}
                      Threads::Threads)
if(GSF_FOUND)
    target_link_libraries(library_tables PRIVATE PkgConfig::GSF)
    target_compile_definitions(library_tables PRIVATE LIBRARY_WITH_GSF)
else()
    message(STATUS "Without libgsf: .xls files are refused with the advice to save them as .xlsx")
endif()

add_library(library_transfer STATIC
    src/transfer/Records.h src/transfer/Records.cpp
    src/transfer/Import.h src/transfer/Import.cpp
    src/transfer/BookNumbers.h src/transfer/BookNumbers.cpp
    src/transfer/FileReaders.h src/transfer/FileReaders.cpp src/transfer/MarcOptions.h
    src/transfer/Export.h src/transfer/Export.cpp
    src/transfer/Progress.h src/transfer/Progress.cpp)
target_link_libraries(library_transfer PUBLIC library_core library_tables PRIVATE PkgConfig::XLSXWRITER)
# The dispatch knows MARC records where YAZ is there to read them.
if(LIBRARY_WITH_CATALOGUE)
    target_sources(library_transfer PRIVATE src/transfer/MarcReader.h src/transfer/MarcReader.cpp)
    target_compile_definitions(library_transfer PRIVATE LIBRARY_WITH_MARC)
    target_link_libraries(library_transfer PRIVATE PkgConfig::YAZ)
endif()

# The report paints with Qt Gui (no widgets).
add_library(library_report STATIC
    src/transfer/Report.h src/transfer/Report.cpp
    src/transfer/PdfPages.h src/transfer/PdfPages.cpp
    src/transfer/PdfTextLayer.h src/transfer/PdfTextLayer.cpp)
target_link_libraries(library_report PUBLIC library_transfer Qt6::Gui)

option(LIBRARY_FUZZ "Instrument the readers for the fuzz target (clang only; scripts/fuzz)" OFF)
if(LIBRARY_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(library_tables PRIVATE -fsanitize=fuzzer-no-link)
endif()

# Barcode labels, reader cards and the stocktake.
if(LIBRARY_WITH_CATALOGUE)
    add_library(library_catalogue STATIC
        src/transfer/Labels.h src/transfer/Labels.cpp
        src/transfer/Stocktake.h src/transfer/Stocktake.cpp)
    target_include_directories(library_catalogue PRIVATE ${ZINT_INCLUDE_DIR})
    target_link_libraries(library_catalogue PUBLIC library_report PRIVATE ${ZINT_LIBRARY})
endif()
