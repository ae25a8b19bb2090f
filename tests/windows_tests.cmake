# The unit tests of the Windows build. Left out are the files that test what only Linux has; the
# rest run under wine, on Windows' own interfaces.
set(VH_LINUX_ONLY_UNIT_TESTS
    # Capabilities and permission bits that keep a folder from its owner.
    unit/app/config/config_store_test.cpp
    # The descriptor limit (setrlimit) that a deep tree must not exhaust.
    unit/app/commands/delete_directory_test.cpp
    # A stand-in xdg-open script on PATH; Windows finds explorer in its own folder before PATH.
    unit/app/commands/open_directory_test.cpp
    # Descriptors, pipes, modes and the umask: the POSIX side of the platform layer.
    unit/platform/file_ops_test.cpp
    unit/platform/platform_test.cpp
    unit/platform/file_creation_mask_test.cpp
    # Runs the start-up in a forked child to see its exit code.
    unit/app/start_up_test.cpp
    # Run the real minisign and shell scripts as Linux programs and read their exit status.
    unit/update/install_test.cpp
    unit/update/minisign_test.cpp)
foreach(source ${VH_LINUX_ONLY_UNIT_TESTS})
  list(REMOVE_ITEM VH_UNIT_TEST_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endforeach()
