# libFuzzer build with ASan and UBSan.
#
# libstdc++ 12's <expected> is beyond clang 16, so everything here is compiled against libc++.
# Debian's libFuzzer runtime is itself built against libstdc++: fuzz targets link the runtime
# archive explicitly, followed by libstdc++.so for the runtime's own needs.
#
# Configure with CC=clang-16 CXX=clang++-16 -DQUORVEL_FUZZ=ON -DBUILD_TESTING=OFF (GTest in
# Debian is built for libstdc++, so the unit tests cannot link here).

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
  message(FATAL_ERROR "the fuzz build needs clang 16 or newer (CXX=clang++-16), not "
                      "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}")
endif()
if(BUILD_TESTING)
  message(FATAL_ERROR "the fuzz build needs -DBUILD_TESTING=OFF")
endif()

set(QUORVEL_FUZZ_COMPILE_OPTIONS
    $<$<COMPILE_LANGUAGE:CXX>:-stdlib=libc++>
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    # Boost 1.74's Asio takes std::invoke_result only from MSVC and falls back to std::result_of,
    # which libc++ leaves out from C++20 on.
    -DBOOST_ASIO_HAS_STD_INVOKE_RESULT=1
    # g++ enforces the warnings; here they are only shown.
    -Wno-error)
set(QUORVEL_FUZZ_LINK_OPTIONS -stdlib=libc++ -fsanitize=address,undefined)

execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir
                OUTPUT_VARIABLE runtimeDir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++.so
                OUTPUT_VARIABLE QUORVEL_FUZZ_LIBSTDCXX OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(QUORVEL_FUZZ_RUNTIME "${runtimeDir}/libclang_rt.fuzzer-${CMAKE_SYSTEM_PROCESSOR}.a")
foreach(file IN ITEMS "${QUORVEL_FUZZ_RUNTIME}" "${QUORVEL_FUZZ_LIBSTDCXX}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "the fuzz build needs ${file} (packages libclang-rt-16-dev, libstdc++-12-dev)")
  endif()
endforeach()

# Every target of the project so far gets the same instrumentation and standard library.
function(quorvel_fuzz_instrument dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|EXECUTABLE)$")
      target_compile_options(${target} PRIVATE ${QUORVEL_FUZZ_COMPILE_OPTIONS})
    endif()
    if(type MATCHES "^(SHARED_LIBRARY|EXECUTABLE)$")
      target_link_options(${target} PRIVATE ${QUORVEL_FUZZ_LINK_OPTIONS})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    quorvel_fuzz_instrument("${subdir}")
  endforeach()
endfunction()
quorvel_fuzz_instrument("${PROJECT_SOURCE_DIR}")

# quorvel_fuzz_target(NAME SOURCES... LIBS libs...)
function(quorvel_fuzz_target name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE ${QUORVEL_FUZZ_COMPILE_OPTIONS})
  target_link_options(${name} PRIVATE ${QUORVEL_FUZZ_LINK_OPTIONS})
  target_link_libraries(${name} PRIVATE ${F_LIBS} "${QUORVEL_FUZZ_RUNTIME}" "${QUORVEL_FUZZ_LIBSTDCXX}")
endfunction()
