# The Windows build: Tessaly.exe from the same core, with src/platform/win32/ in place of the simulated
# desk and without the simulated-only folders. Static, so that nothing but Windows' own DLLs is needed.
#
# TESSALY_WINDOWS_DEPS: the install folders of the cross-built libraries (scripts/windows-deps.sh).
# TESSALY_EMBED_PAGES: the host's embed_pages program, which compresses the stored pages at build time.
# TESSALY_MAKE_ICON: the host's make_icon program, which makes the program's icon from the logo.
set(TESSALY_WINDOWS_DEPS "" CACHE STRING "Folders of the cross-built libraries, separated by ;")
set(TESSALY_EMBED_PAGES "" CACHE FILEPATH "The host's embed_pages program")
set(TESSALY_MAKE_ICON "" CACHE FILEPATH "The host's make_icon program")
if(NOT TESSALY_EMBED_PAGES OR NOT TESSALY_MAKE_ICON OR NOT TESSALY_WINDOWS_DEPS)
  message(FATAL_ERROR "The Windows build is made by scripts/build.sh windows, which provides "
                      "TESSALY_WINDOWS_DEPS, TESSALY_EMBED_PAGES and TESSALY_MAKE_ICON.")
endif()

# Header-only libraries of the host (fmt, Boost.Asio/Beast): only their own folders are put on the
# include path, never the host's /usr/include with its C library.
set(host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${host_headers})
foreach(dir fmt boost)
  if(NOT EXISTS ${host_headers}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${host_headers}/${dir} SYMBOLIC)
  endif()
endforeach()

# One imported static library of the cross-built ones, by file name.
function(tessaly_windows_library target file)
  find_library(${target}_path NAMES ${file} PATHS ${TESSALY_WINDOWS_DEPS} PATH_SUFFIXES lib
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${${target}_path})
endfunction()
tessaly_windows_library(win_re2 libre2.a)
tessaly_windows_library(win_brotlidec libbrotlidec-static.a)
tessaly_windows_library(win_brotlicommon libbrotlicommon-static.a)
tessaly_windows_library(win_png libpng16.a)
tessaly_windows_library(win_jpeg libjpeg.a)
tessaly_windows_library(win_webp libwebpdecoder.a)
tessaly_windows_library(win_curl libcurl.a)
tessaly_windows_library(win_qrcodegen libqrcodegencpp.a)
set(deps_includes "")
foreach(prefix ${TESSALY_WINDOWS_DEPS})
  # The unit tests' own library (libwebp with its encoder) stays off the program's include path.
  if(NOT prefix MATCHES "/libwebp-encoder-[^/]*$")
    list(APPEND deps_includes ${prefix}/include)
  endif()
endforeach()

# The same two layers as the Linux build (so that sources are batched alike): the core, then everything
# else but the simulated-only folders and the build-time helpers, then the program.
file(GLOB_RECURSE WINDOWS_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/sim/")
list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/src/main\\.cpp$")
# Linked into each program itself: it holds nothing that a library member would be pulled in for.
set(THREAD_EXIT_ORDER_SOURCE ${CMAKE_SOURCE_DIR}/src/platform/win32/thread_exit_order.cpp)
list(REMOVE_ITEM WINDOWS_SOURCES ${THREAD_EXIT_ORDER_SOURCE})
# The scripts' policy hashes are made at build time by embed_pages, on the host.
list(FILTER WINDOWS_SOURCES EXCLUDE REGEX "/src/shell/script_hash\\.cpp$")
list(REMOVE_ITEM WINDOWS_SOURCES ${CORVANE_CORE_SOURCES})

set(STORED_PAGES_SOURCE ${CMAKE_BINARY_DIR}/generated/stored_pages_data.cpp)
file(GLOB_RECURSE PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pages/*)
add_custom_command(OUTPUT ${STORED_PAGES_SOURCE}
  COMMAND ${TESSALY_EMBED_PAGES} ${CMAKE_SOURCE_DIR}/pages ${STORED_PAGES_SOURCE}
  DEPENDS ${TESSALY_EMBED_PAGES} ${PAGE_FILES}
  COMMENT "Embedding the stored pages" VERBATIM)

add_library(corvane_core STATIC ${CORVANE_CORE_SOURCES})
add_library(corvane_lib STATIC ${WINDOWS_SOURCES} ${STORED_PAGES_SOURCE})
# The program's resources: its manifest, its icon made from the logo by the host's make_icon (made
# again only when the logo or the tool changes), and its version information from the project's version.
enable_language(RC)
set(PROGRAM_RESOURCES ${CMAKE_SOURCE_DIR}/src/shell/win32/program.rc)
set(PROGRAM_ICON ${CMAKE_BINARY_DIR}/generated/tessaly.ico)
set(PROGRAM_LOGO ${CMAKE_SOURCE_DIR}/pages/assets/logo.png)
add_custom_command(OUTPUT ${PROGRAM_ICON}
  COMMAND ${TESSALY_MAKE_ICON} ${PROGRAM_LOGO} ${PROGRAM_ICON}
  DEPENDS ${TESSALY_MAKE_ICON} ${PROGRAM_LOGO}
  COMMENT "Making the program's icon from the logo" VERBATIM)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/program_version.h @ONLY CONTENT [=[
#define TESSALY_VERSION_NUMBERS @PROJECT_VERSION_MAJOR@,@PROJECT_VERSION_MINOR@,@PROJECT_VERSION_PATCH@,0
#define TESSALY_VERSION_TEXT "@PROJECT_VERSION@"
]=])
set_source_files_properties(${PROGRAM_RESOURCES} PROPERTIES
  INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/generated
  OBJECT_DEPENDS "${PROGRAM_ICON};${CMAKE_BINARY_DIR}/generated/program_version.h;${CMAKE_SOURCE_DIR}/src/shell/win32/program.manifest")
add_executable(tessaly WIN32 ${CMAKE_SOURCE_DIR}/src/main.cpp ${PROGRAM_RESOURCES} ${THREAD_EXIT_ORDER_SOURCE})
set_target_properties(tessaly PROPERTIES OUTPUT_NAME Tessaly)
target_link_libraries(corvane_lib PUBLIC corvane_core)
target_link_libraries(tessaly PRIVATE corvane_lib)

target_include_directories(corvane_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_include_directories(corvane_core SYSTEM PUBLIC ${host_headers} ${deps_includes})
target_compile_definitions(corvane_core PUBLIC
  TESSALY_VERSION="${PROJECT_VERSION}"
  # Windows 10 is the oldest system the program runs on.
  _WIN32_WINNT=0x0A00 WINVER=0x0A00 NTDDI_VERSION=0x0A000000 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN
  FMT_HEADER_ONLY CURL_STATICLIB BOOST_ASIO_NO_DEPRECATED)
# No debug information: the program is not debugged from this build, and without it the build is cheaper.
# g++ warns of maybe-uninitialized values in std::optional where there are none, and of types of
# an anonymous namespace in members where a batch puts a header after a source; the clang builds check
# both for real.
target_compile_options(corvane_core PUBLIC -g0 -Wno-maybe-uninitialized -Wno-subobject-linkage)
# wmain takes the command line as UTF-16; static C and C++ runtimes and winpthreads; no symbols. The
# loader may put the image at any address, 64-bit ones included (ASLR), and runs no data as code (DEP);
# the base relocations that moving the image takes are kept. These are ld's defaults since 2.36, named
# here so that no other linker drops them (tests/windows/resources_test.js reads them from the header).
# Marked aware of Terminal Server sessions, so that a remote desktop session gives it no per-user
# compatibility copies of the Windows folder or its ini files, and stamped with subsystem version 6.0
# rather than ld's 5.2 (XP), as the Windows 10 and 11 it is made for are linked.
target_link_options(tessaly PRIVATE -municode -static -s
  -Wl,--dynamicbase,--high-entropy-va,--nxcompat,--enable-reloc-section,--tsaware
  -Wl,--major-subsystem-version,6,--minor-subsystem-version,0)
target_link_libraries(corvane_core PUBLIC
  win_re2 win_curl win_png win_jpeg /usr/x86_64-w64-mingw32/lib/libz.a win_webp win_brotlidec win_brotlicommon
  win_qrcodegen
  ws2_32 mswsock iphlpapi bcrypt crypt32 secur32 advapi32 shell32 ole32 shlwapi user32 gdi32 credui
  normaliz wldap32 ntdll version wtsapi32 uxtheme dwmapi dxva2 wintrust oleaut32 winhttp)
tessaly_precompile_common(corvane_core)
tessaly_precompile_common(corvane_lib)
set_target_properties(corvane_core corvane_lib PROPERTIES UNITY_BUILD ${TESSALY_UNITY} UNITY_BUILD_BATCH_SIZE 8)
set_source_files_properties(${STORED_PAGES_SOURCE} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The Windows headers' macros (GetMessage, CreateWindow, ERROR, ...) must not reach the sources batched
# after a file of the Windows side: those files compile alone.
file(GLOB_RECURSE WIN32_SIDE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*/win32/*.cpp)
set_source_files_properties(${WIN32_SIDE_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# The smoke suite's helpers: one quits the program through its tray menu as a user would, the other
# opens windows of several kinds, moves them, presses keys and reports what the desk shows.
add_executable(tray_quit ${CMAKE_SOURCE_DIR}/tests/windows/tray_quit.cpp)
target_link_options(tray_quit PRIVATE -static -s)
target_link_libraries(tray_quit PRIVATE user32)
# Whether thread-local objects outlive their storage in a program linked as Tessaly.exe is.
add_executable(thread_locals ${CMAKE_SOURCE_DIR}/tests/windows/thread_locals.cpp ${THREAD_EXIT_ORDER_SOURCE})
target_link_options(thread_locals PRIVATE -static -s)
# Whether a stop callback's destructor waits for the callback another thread runs (it must not).
add_executable(stop_callbacks ${CMAKE_SOURCE_DIR}/tests/windows/stop_callbacks.cpp
               ${CMAKE_SOURCE_DIR}/src/platform/win32/stop_callback.cpp ${THREAD_EXIT_ORDER_SOURCE})
target_include_directories(stop_callbacks PRIVATE ${CMAKE_SOURCE_DIR}/src)
# As for the core: g++ 12 takes a std::stop_source inside <stop_token> for uninitialised.
target_compile_options(stop_callbacks PRIVATE -Wno-maybe-uninitialized)
target_link_options(stop_callbacks PRIVATE -static -s)
add_executable(desk_helper ${CMAKE_SOURCE_DIR}/tests/windows/desk_helper.cpp)
target_link_options(desk_helper PRIVATE -static -s)
target_link_libraries(desk_helper PRIVATE user32 gdi32 shell32)
# What Windows reads of Tessaly.exe (its version information, icon group and manifest) and what the
# screen shows of its icon in the notification area.
add_executable(program_resources ${CMAKE_SOURCE_DIR}/tests/windows/program_resources.cpp)
target_link_options(program_resources PRIVATE -municode -static -s)
target_link_libraries(program_resources PRIVATE version user32 gdi32)

# The smoke suite's stand-in for the WebView2 runtime's DLL (Wine has no runtime), named as the runtime
# names it; the suite puts it where the runtime's registry record says.
add_library(fake_webview_runtime SHARED ${CMAKE_SOURCE_DIR}/tests/windows/fake_webview_runtime.cpp)
set_target_properties(fake_webview_runtime PROPERTIES PREFIX "" OUTPUT_NAME EmbeddedBrowserWebView)
target_link_options(fake_webview_runtime PRIVATE -static -s)
target_link_libraries(fake_webview_runtime PRIVATE ole32 user32)

# The unit tests of the portable layers, built with the cross compiler and run under Wine
# (tests/windows/unit_tests_test.js), so that a way in which MinGW's runtime differs from glibc's and
# libstdc++'s on Linux (a thread's end, a wait, a file name, a number's text) fails a test rather than the
# program on a user's machine. One program, of the files of each folder of tests/ that need no simulated desk:
# a test that sets up a simulated world (platform/sim/, tests/worlds/, a folder's *_world.h or
# ddc_support.h), starts the program, or needs a library only the host has (OpenSSL's test servers and
# keys, the HTTP fake) has no Windows form. The files are named one by one, so that a new test joins
# only once someone has looked at it. Folders left out whole:
#   auto_restore, backup, monitor_control, store, mcp's pipe server and gate, shell_standin's stand-in and
#   browser: every test there runs on a simulated world;
#   fakes, worlds, e2e, support, windows: no unit tests.
# Fixture files are read from the checkout, whose folder the programs take from TESSALY_SOURCE_DIR at run
# time (tests/support/paths.cpp), so that no object depends on where the checkout lies.
set(TESSALY_WINDOWS_UNIT_TESTS
  # The JSON reader, value and writers, and the outside documents read with them.
  json: codec outside_documents reader value writer
  # Unicode (the system's ICU, or the national-language calls where it is missing), names, paths,
  # redaction, port numbers.
  text: port_number redaction unicode util
  # The settings records and their codecs.
  settings: display_profile record_rules rules scenes sections settings_document window_profile zones
  # The settings repair, on the fixture tables and the fuzz corpora of the checkout.
  sanitize: caps document idempotence sections text_terms
  # Picture sizes, decoding (the cross-built libpng, libjpeg-turbo and libwebp), resampling, crops and
  # the JPEG writer, on samples the tests make with libpng and libwebp's encoder.
  image: crop decode jpeg_write resample
  # Window matching and restore planning; program paths. (The rest of the folder runs on a simulated desk.)
  window_profiles: exe_path restore_plan window_matching
  # Splits, the cursor tools' arithmetic and the title strip's layout. (The rest: a simulated desk.)
  window_tools: cursor splits title_strip
  # The phone remote's HTTP gate: addresses, host names and answer headers. (The router, the server and
  # pairing run on a simulated world.)
  remote: http_gate_rules
  # The MCP messages: JSON-RPC, the pipe's messages, the tool table and answers. (The pipe server, the
  # bridge, the request gate and set_config run on a simulated world.)
  mcp: json_rpc pipe_messages tool_answers tool_table
  # The assistant's pure parts: answers, plans, previews, providers' requests and answers, schemas, the
  # allow-list and error texts, the wallpaper cut. (The rest: a simulated world or the HTTP fake.)
  ai: answers diagnose net payload_preview plan preview providers schemas wallpaper_cut
  # Hotkey text against the key table of the checkout. (The rest: a simulated desk.)
  automation: hotkey_text
  # The extra taskbars' layout arithmetic. (The rest: a simulated desk.)
  desktop: taskbar_layout
  # The display profile's form, thumbnails (PNG through the cross-built libpng), the topology
  # fingerprint and monitor matching. (The rest: a simulated desk.)
  display: display_config thumbnail topology
  # The permission table, the overlay pages' fragments, panics and thread names. (The rest: a simulated
  # desk, or the program started.)
  shell: app_context overlay_drawing panic
  # The stored pages against the checkout's pages/ (Brotli), window keys (the system's random numbers).
  # (The stand-in and the browser run on a simulated desk; the scripts' hashes are made on the host.)
  shell_standin: stored_pages
  # The release manifest, versions and the installer's checks that need no file.
  updates: manifest verify_rules versions
  # The command line's splitting, SHA-256 (BCrypt), the proxy and bypass lists as Windows keeps them, and
  # the timer table. (The rest of the folder is the simulated desk's own; the console handler's test
  # raises SIGINT, which on Windows is no console event; the layer and header checks read the source
  # tree, the same on any system.)
  platform: command_line hash http_proxy timer_queue
)

# GoogleTest from the sources Debian's libgtest-dev ships (/usr/src/googletest), compiled here like any
# object, so that it comes from the compiler cache in a fresh clone.
set(TESSALY_GTEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources (Debian's googletest package)")
set(gt ${TESSALY_GTEST_SOURCES})
add_library(win_gtest STATIC ${gt}/googletest/src/gtest-all.cc ${gt}/googlemock/src/gmock-all.cc
            ${gt}/googletest/src/gtest_main.cc)
target_include_directories(win_gtest SYSTEM PUBLIC ${gt}/googletest/include ${gt}/googlemock/include)
target_include_directories(win_gtest PRIVATE ${gt}/googletest ${gt}/googlemock)
target_compile_options(win_gtest PRIVATE -g0 -w)

# The support library: the fixture folder's lookup and the precompiled headers every test program reuses.
add_library(win_test_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/paths.cpp)
target_include_directories(win_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(win_test_support PUBLIC corvane_lib win_gtest)
target_precompile_headers(win_test_support PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <fmt/format.h>
  <algorithm> <atomic> <chrono> <cstdint> <expected> <filesystem> <fstream> <functional> <map> <memory>
  <mutex> <optional> <string> <string_view> <thread> <vector>)
add_library(win_thread_exit_order OBJECT ${THREAD_EXIT_ORDER_SOURCE})

set(folder "")
set(test_programs "")
foreach(entry IN LISTS TESSALY_WINDOWS_UNIT_TESTS)
  if(entry MATCHES "^(.+):$")
    set(folder ${CMAKE_MATCH_1})
    list(APPEND test_programs ${folder})
    set(${folder}_windows_tests "")
    continue()
  endif()
  set(src ${CMAKE_SOURCE_DIR}/tests/${folder}/${entry}_test.cpp)
  if(NOT EXISTS ${src})
    message(FATAL_ERROR "TESSALY_WINDOWS_UNIT_TESTS names tests/${folder}/${entry}_test.cpp, which is missing")
  endif()
  list(APPEND ${folder}_windows_tests ${src})
endforeach()
# The tests' WebP samples are made with the encoder, which the program does not link.
tessaly_windows_library(win_webp_encoder libwebp.a)
get_filename_component(webp_encoder_prefix ${win_webp_encoder_path} DIRECTORY)
get_filename_component(webp_encoder_prefix ${webp_encoder_prefix} DIRECTORY)
set_target_properties(win_webp_encoder PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${webp_encoder_prefix}/include)
# The thumbnails' tests make their pictures with the same samples.
set(image_windows_libraries win_webp_encoder)
set(display_windows_libraries win_webp_encoder)
# One program of every folder's tests: most of a warm build's time went to linking one program per folder
# (each linking the whole library and GoogleTest again), and most of a run's to Wine starting each. Each
# folder's files compile in batches of their own, as on Linux, so that no two folders' files share one.
add_executable(unit_tests $<TARGET_OBJECTS:win_thread_exit_order>)
foreach(folder IN LISTS test_programs)
  add_library(unit_tests_${folder} OBJECT ${${folder}_windows_tests})
  target_link_libraries(unit_tests_${folder} PRIVATE win_test_support ${${folder}_windows_libraries})
  target_precompile_headers(unit_tests_${folder} REUSE_FROM win_test_support)
  set_target_properties(unit_tests_${folder} PROPERTIES UNITY_BUILD ${TESSALY_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  # g++ takes designated initializers that leave members at their defaults for missing initializers, and
  # sees std::string's operator+ on a temporary write out of bounds (GCC bug 105651, under two names); the
  # clang builds check the tests for all three for real.
  target_compile_options(unit_tests_${folder} PRIVATE -Wno-missing-field-initializers -Wno-array-bounds
                         -Wno-stringop-overflow)
  target_sources(unit_tests PRIVATE $<TARGET_OBJECTS:unit_tests_${folder}>)
endforeach()
target_link_libraries(unit_tests PRIVATE win_test_support win_webp_encoder)
target_link_options(unit_tests PRIVATE -static -s)
