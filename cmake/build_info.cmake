# Build stamp and source revision for the version line, fixed when the build is configured.
string(TIMESTAMP FD_BUILD_STAMP "%Y.%m.%d.%H%M%S")
set(FD_BUILD_REVISION "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE fd_rev OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE fd_rev_result ERROR_QUIET)
  if(fd_rev_result EQUAL 0 AND fd_rev MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${fd_rev}" 0 7 FD_BUILD_REVISION)
  endif()
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_info.cpp.in ${CMAKE_BINARY_DIR}/generated/build_info.cpp @ONLY)
