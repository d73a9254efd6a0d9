/*
 * Checks that a shared library can be loaded by path or through an already open file, that its
 * symbols can be called, and that failures leave useful error texts. Opening gives a result that
 * tests false on failure and then carries the error; on success it holds a pointer to the library,
 * whose lastError() tells how the latest symbol lookup went. The tests load the library at
 * QUELLAN_TEST_LIBRARY, or a copy of it, and call its function, which returns 42.
 */
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/runtime/DynamicLibrary.h"
#include "platform/files/FileSystem.h"

TEST(DynamicLibrary, FindsASymbolAndReportsAMissingOne) {
    auto lib = plat::DynamicLibrary::open(QUELLAN_TEST_LIBRARY);
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ((*lib)->path(), QUELLAN_TEST_LIBRARY);
    auto answer = reinterpret_cast<int (*)()>((*lib)->symbol("quellan_test_answer"));
    ASSERT_NE(answer, nullptr) << (*lib)->lastError();
    EXPECT_EQ(answer(), 42);
    // A successful lookup leaves no error text, so the text checked below can only come from the
    // failed lookup.
    EXPECT_TRUE((*lib)->lastError().empty());

    EXPECT_EQ((*lib)->symbol("quellan_no_such_symbol"), nullptr);
    EXPECT_NE((*lib)->lastError().find("quellan_no_such_symbol"), std::string::npos) << (*lib)->lastError();
}

TEST(DynamicLibrary, LoaderErrorsForMissingAndBrokenFiles) {
    TempFolder tmp;
    auto missing = plat::DynamicLibrary::open(tmp / "libabsent.so");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("libabsent.so"), std::string::npos) << missing.error();
    // This is the system's wording for a missing file: the loader's own reason has to reach the
    // caller beside the file name.
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

    ASSERT_TRUE(plat::fs::writeFileAtomic(tmp / "libbroken.so", "not an ELF file"));
    auto broken = plat::DynamicLibrary::open(tmp / "libbroken.so");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().find("libbroken.so"), std::string::npos) << broken.error();
}

// Loading through an open file maps the bytes behind the descriptor, even after the path has
// been given to another file; errors name the file by its path, not by its descriptor.
TEST(DynamicLibrary, OpensTheFileBehindADescriptor) {
    TempFolder tmp;
    const std::string path = tmp / "libcopy.so";
    auto original = plat::fs::readFile(QUELLAN_TEST_LIBRARY);
    ASSERT_TRUE(original);
    ASSERT_TRUE(plat::fs::writeFileAtomic(path, std::string(original->begin(), original->end())));
    // The file has to be opened before the path is rewritten. The atomic write puts a new file
    // under the name, so this descriptor keeps the old bytes.
    auto file = plat::fs::ReadableFile::open(path);
    ASSERT_TRUE(file) << file.error();
    // The path now names a file that is no library at all.
    ASSERT_TRUE(plat::fs::writeFileAtomic(path, "not an ELF file"));
    auto lib = plat::DynamicLibrary::open(*file);
    ASSERT_TRUE(lib) << lib.error();
    auto answer = reinterpret_cast<int (*)()>((*lib)->symbol("quellan_test_answer"));
    ASSERT_NE(answer, nullptr) << (*lib)->lastError();
    EXPECT_EQ(answer(), 42);

    auto broken = plat::fs::ReadableFile::open(path);
    ASSERT_TRUE(broken) << broken.error();
    auto refused = plat::DynamicLibrary::open(*broken);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find(path), std::string::npos) << refused.error();
    EXPECT_EQ(refused.error().find("/proc/self/fd/"), std::string::npos) << refused.error();

    // A default-constructed file was never opened, so there is nothing to load from and the call
    // has to report failure.
    plat::fs::ReadableFile closed;
    EXPECT_FALSE(plat::DynamicLibrary::open(closed));
}
