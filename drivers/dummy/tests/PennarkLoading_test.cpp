// The driver library as the main program meets it: loaded by path, its entry
// points resolved by their plain names.
#include <QLibrary>

#include <gtest/gtest.h>

#include "GenericDriverEntry.h"
#include "genericBusInterface.h"

namespace {

TEST(PennarkLoading, EntryPointsResolveAndTheVersionMatches) {
    QLibrary library(QStringLiteral(PENNARK_LIBRARY_PATH));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();

    auto create = reinterpret_cast<CreateGenericDriverFn>(library.resolve("CreateGenericDriver"));
    auto destroy =
        reinterpret_cast<DestroyGenericDriverFn>(library.resolve("DestroyGenericDriver"));
    auto version = reinterpret_cast<GetGenericDriverAPIVersionFn>(
        library.resolve("GetGenericDriverAPIVersion"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), GENERIC_DRIVER_API_VERSION);

    GenericDriver* driver = create();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->GetVersion(), "1.1.0");
    EXPECT_TRUE(driver->Start());
    EXPECT_EQ(destroy(driver), 0);
    EXPECT_TRUE(library.unload());
}

TEST(PennarkLoading, KeepsTheHelpersItSharesWithOtherBinariesInside) {
    QLibrary library(QStringLiteral(PENNARK_LIBRARY_PATH));
    ASSERT_TRUE(library.load()) << library.errorString().toStdString();
    // The timing helpers are exported too; the helpers it shares with other
    // binaries stay inside.
    EXPECT_NE(library.resolve("timediff_usec"), nullptr);
    EXPECT_EQ(library.resolve("_Z10ReplaceAllNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKS4_S7_"),
              nullptr);
}

}  // namespace
