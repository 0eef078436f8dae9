// A calling program of scalelink for the demonstration: loads the library by
// name, as a till program would, sends the scale settings, one record and its
// description lines to the exchange folder, and prints each result.
//   scaledemo LIBRARY DIR
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using DibCtrlFn = int32_t (*)(const char*, int32_t, const char*, int32_t);
using SendFn = int32_t (*)(const char*, const char*, int32_t, int32_t, int32_t, int32_t, int32_t,
                           int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using DescribeFn = int32_t (*)(const char*, int32_t, int32_t, int32_t, const char*, const char*,
                               const char*);

template <typename Fn>
Fn Find(void* lib, const char* name) {
  return reinterpret_cast<Fn>(dlsym(lib, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scaledemo LIBRARY DIR\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW);
  if (lib == nullptr) {
    std::fprintf(stderr, "scaledemo: %s\n", dlerror());
    return 1;
  }
  const auto dib_ctrl = Find<DibCtrlFn>(lib, "F_DibCtrl");
  const auto send = Find<SendFn>(lib, "F_Send");
  const auto describe = Find<DescribeFn>(lib, "F_Describe");
  if (!dib_ctrl || !send || !describe) {
    std::fprintf(stderr, "scaledemo: the library lacks an export\n");
    return 1;
  }
  std::string dir = argv[2];
  if (!dir.empty() && dir.back() != '/') dir += '/';

  // "苹果" (apples) in GB2312.
  const char name[] = "\xC6\xBB\xB9\xFB";
  std::printf("F_DibCtrl(scale 5, 192.168.0.50, COM1) = %d\n",
              dib_ctrl(dir.c_str(), 5, "192.168.0.50", 0));
  std::printf("F_Send(PLU 1234, 苹果, 6.80/kg)       = %d\n",
              send(name, dir.c_str(), 1, 1, 1234, 680, 0, 0, 0, 0, 0, 0, 0, 0));
  std::printf(
      "F_Describe(3 lines, line 3 skipped)  = %d\n",
      describe(dir.c_str(), 1, 1, 1234, "\xB2\xFA\xB5\xD8: \xC9\xBD\xB6\xAB", "  fresh  ", "*"));
  dlclose(lib);
  return 0;
}
