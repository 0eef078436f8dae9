// CodePage port over glibc's iconv. One converter pair per thread, reused.
// iconv's GBK refuses exactly the user-defined areas that Windows' code page
// 936 maps to private-use characters, so refusing gives the agreed "?"; the
// units cut after a refusal are the shared ones (CodePageUnits.h).
#include <iconv.h>

#include <cerrno>

#include "platform/CodePage.h"
#include "platform/CodePageUnits.h"

namespace cb::platform {
namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // skip_unit(p, left) tells how many input bytes make the offending character.
  template <typename SkipUnit>
  std::string Run(std::string_view in, SkipUnit skip_unit) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t src_left = in.size();
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
      const size_t r = iconv(cd_, &src, &src_left, &dst, &dst_left);
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL: one character cannot be converted; write "?" and go on.
      if (dst_left < 1) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
      }
      *dst++ = '?';
      --dst_left;
      const size_t skip =
          std::min(skip_unit(reinterpret_cast<unsigned char*>(src), src_left), src_left);
      src += skip;
      src_left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("GBK", "UTF-8");
  return conv.Run(utf8, Utf8UnitLength);
}

std::string GbkToUtf8(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "GBK");
  return conv.Run(gbk, GbkUnitLength);
}

}  // namespace cb::platform
