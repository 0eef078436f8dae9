# Fails when a core folder includes anything but the C++ (and C) standard
# library, pugixml and the project's own portable headers: the core reaches the
# machine only through the ports in platform/, never through an OS, Qt, D-Bus,
# curl or ODBC header, nor through an adapter's header.
#   cmake -DROOT=<source dir> -P core_includes.cmake
set(core_dirs cardbridge/common cardbridge/codec cardbridge/soap cardbridge/gateway
              cardbridge/console scalelink)
# Folders of a core folder that belong to the process side.
set(process_dirs cardbridge/console/qt cardbridge/console/win32 scalelink/posix scalelink/win32)

set(std_headers
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv
  chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
  coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar
  cwctype deque exception execution filesystem format forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale map
  memory memory_resource mutex new numbers numeric optional ostream queue random ranges ratio
  regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
  stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
  type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector
  version
  # the C library's own names, for the exported C header
  assert.h limits.h stddef.h stdint.h stdio.h stdlib.h string.h wchar.h
  # the compiler's vector instructions (no system behind them)
  emmintrin.h immintrin.h nmmintrin.h smmintrin.h tmmintrin.h xmmintrin.h arm_neon.h
  pugixml.hpp)

set(failures "")
foreach(dir ${core_dirs})
  file(GLOB_RECURSE files ${ROOT}/${dir}/*.h ${ROOT}/${dir}/*.hpp ${ROOT}/${dir}/*.cpp
                          ${ROOT}/${dir}/*.c)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${ROOT} ${f})
    set(skip FALSE)
    foreach(p ${process_dirs})
      string(FIND "${rel}" "${p}/" at)
      if(at EQUAL 0)
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
        list(FIND std_headers "${CMAKE_MATCH_1}" known)
        if(known EQUAL -1)
          list(APPEND failures "${rel}: <${CMAKE_MATCH_1}>")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        if(header MATCHES "^platform/(posix|win32)/|^scalelink/(posix|win32)/|/qt/")
          list(APPEND failures "${rel}: \"${header}\"")
        endif()
      else()
        list(APPEND failures "${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "core files reach past the ports:\n  ${text}")
endif()
