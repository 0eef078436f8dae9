// CodePage port over glibc's iconv. One converter pair per thread, reused.
// iconv's GBK refuses exactly the user-defined areas that Windows' code page
// 936 maps to private-use characters, so refusing gives the agreed "?"; the
// units cut after a refusal are the shared ones (CodePageUnits.h).
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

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

// The GBK form of each character of the Basic Multilingual Plane that has been
// converted so far: log lines convert the same few characters again and
// again, and iconv costs more per call than per character. GBK keeps no state
// between characters, so a text of such characters converts to the forms of
// its characters in a row. An entry is 0 while unknown, else the form's length
// (1 or 2) times 0x10000 plus its bytes; a refused character's form is "?".
std::atomic<uint32_t> g_gbk_forms[0x10000];

// The code point of the well-formed UTF-8 sequence of at most three bytes at
// p and its length; 0 for anything else (iconv alone decides on that).
size_t BmpSequence(const unsigned char* p, size_t left, uint32_t& cp) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  auto follows = [&](size_t k) { return k < left && (p[k] & 0xC0) == 0x80; };
  if (b >= 0xC2 && b <= 0xDF && follows(1)) {
    cp = (b & 0x1Fu) << 6 | (p[1] & 0x3Fu);
    return 2;
  }
  if (b >= 0xE0 && b <= 0xEF && follows(1) && follows(2)) {
    cp = (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return 3;
  }
  return 0;
}

}  // namespace

std::string Utf8ToGbk(std::string_view utf8) {
  thread_local Converter conv("GBK", "UTF-8");
  // A GBK form is never longer than the UTF-8 sequence it comes from.
  std::string out(utf8.size(), '\0');
  size_t o = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  for (size_t i = 0; i < utf8.size();) {
    uint32_t cp = 0;
    const size_t len = BmpSequence(p + i, utf8.size() - i, cp);
    if (len == 0) return conv.Run(utf8, Utf8UnitLength);
    uint32_t form = g_gbk_forms[cp].load(std::memory_order_relaxed);
    if (form == 0) {
      const std::string one = conv.Run(utf8.substr(i, len), Utf8UnitLength);
      if (one.empty() || one.size() > 2 || one.size() > len) return conv.Run(utf8, Utf8UnitLength);
      uint32_t bytes = static_cast<unsigned char>(one[0]);
      if (one.size() == 2) bytes = bytes << 8 | static_cast<unsigned char>(one[1]);
      form = static_cast<uint32_t>(one.size()) << 16 | bytes;
      g_gbk_forms[cp].store(form, std::memory_order_relaxed);
    }
    if (form >> 16 == 2) out[o++] = static_cast<char>(form >> 8 & 0xFF);
    out[o++] = static_cast<char>(form & 0xFF);
    i += len;
  }
  out.resize(o);
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  thread_local Converter conv("UTF-8", "GBK");
  return conv.Run(gbk, GbkUnitLength);
}

}  // namespace cb::platform
