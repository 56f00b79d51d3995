# Import, export and report: linked into library-admin only, so that the desk program carries none
# of the file formats' libraries.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# libgsf opens .xls compound files; a build without it (a sysroot that lacks it) refuses .xls.
pkg_check_modules(GSF QUIET IMPORTED_TARGET libgsf-1)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
find_path(LIBCSV_INCLUDE_DIR csv.h REQUIRED)
find_library(LIBCSV_LIBRARY csv REQUIRED)

# The readers alone: also what the fuzz target links.
add_library(library_tables STATIC
    src/transfer/TableReader.h src/transfer/TableReader.cpp
    src/transfer/TableBuilder.h src/transfer/TableBuilder.cpp
    src/transfer/ReadAhead.h src/transfer/ReadAhead.cpp
    src/transfer/RowReaders.h
    src/transfer/NumberFormats.h src/transfer/NumberFormats.cpp
    src/transfer/FileErrors.h src/transfer/FileErrors.cpp
    src/transfer/CsvReader.cpp
    src/transfer/SheetXmlReader.h src/transfer/SheetXmlReader.cpp
    src/transfer/XlsxReader.cpp
    src/transfer/Biff8.h src/transfer/Biff8.cpp
    src/transfer/XlsReader.cpp)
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
    src/transfer/Export.h src/transfer/Export.cpp
    src/transfer/Progress.h src/transfer/Progress.cpp)
target_link_libraries(library_transfer PUBLIC library_core library_tables PRIVATE PkgConfig::XLSXWRITER)

# The report paints with Qt Gui (no widgets).
add_library(library_report STATIC src/transfer/Report.h src/transfer/Report.cpp)
target_link_libraries(library_report PUBLIC library_transfer Qt6::Gui)

option(LIBRARY_FUZZ "Instrument the readers for the fuzz target (clang only; scripts/fuzz)" OFF)
if(LIBRARY_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(library_tables PRIVATE -fsanitize=fuzzer-no-link)
endif()

# Cataloguing: MARC records in (YAZ), barcode labels and reader cards out (Zint), the stocktake.
# A build without YAZ and Zint (the Windows one, so far) gets commands that say so.
pkg_check_modules(YAZ IMPORTED_TARGET yaz)
find_path(ZINT_INCLUDE_DIR zint.h)
find_library(ZINT_LIBRARY zint)
if(YAZ_FOUND AND ZINT_INCLUDE_DIR AND ZINT_LIBRARY)
    set(LIBRARY_WITH_CATALOGUE ON)
    add_library(library_catalogue STATIC
        src/transfer/MarcReader.h src/transfer/MarcReader.cpp
        src/transfer/Labels.h src/transfer/Labels.cpp
        src/transfer/Stocktake.h src/transfer/Stocktake.cpp
        src/transfer/RecordFetcher.h src/transfer/RecordFetcher.cpp
        src/transfer/CopyCataloguing.h src/transfer/CopyCataloguing.cpp)
    target_include_directories(library_catalogue PRIVATE ${ZINT_INCLUDE_DIR})
    target_link_libraries(library_catalogue PUBLIC library_report PRIVATE PkgConfig::YAZ ${ZINT_LIBRARY})
else()
    set(LIBRARY_WITH_CATALOGUE OFF)
    message(STATUS "YAZ or Zint not found: library-admin without MARC records, labels and the stocktake")
endif()
