// The program exports to the store component what it calls, and no more: every symbol of each
// component library binds at once against this program (linked with the same export list as
// quellan), and a platform function the component has no business with stays private.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ComponentExports, EveryComponentLibraryBindsAllItsSymbolsAtOnce) {
    for (const char* path : {KIT_SAMPLE_COMPONENT, KIT_COMPONENT_NO_CLASS, KIT_COMPONENT_NULL_SHARE,
                             KIT_COMPONENT_NO_INIT, KIT_COMPONENT_NO_LOGIN_STATE, KIT_COMPONENT_RAISES}) {
        void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        const char* why = handle ? nullptr : ::dlerror();
        EXPECT_NE(handle, nullptr) << path << ": " << (why ? why : "");
        if (handle) ::dlclose(handle);
    }
}

TEST(ComponentExports, TheRuntimeIsExportedAndTheFileLayerIsNot) {
    // plat::rt::send(Object*, const std::string&, Invocation&) and plat::fs::isDirectory(const std::string&)
    EXPECT_NE(::dlsym(RTLD_DEFAULT, "_ZN4plat2rt4sendEPNS0_6ObjectERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERNS0_10InvocationE"),
              nullptr);
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "_ZN4plat2fs11isDirectoryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"),
              nullptr);
}

}  // namespace
