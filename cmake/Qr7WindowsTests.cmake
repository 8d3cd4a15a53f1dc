# The GoogleTest programs that stay Linux-only, each with its reason. Every other program that
# qr7_add_gtest declares is cross-built for Windows and run under wine (one CTest test per
# program). The configure step of every build fails when a name here is not a program that
# qr7_add_gtest declares (tests/CMakeLists.txt), so a renamed or removed program cannot leave
# the list stale, and a new program runs under wine unless it is added here with its reason.
# tests/windows/ tests the Windows backend and the Windows programs themselves.
qr7_linux_only_test(platform_shared_memory_test
  "the Linux backend's shared memory files (mmap, flock); windows_platform_test tests the Windows mappings")
qr7_linux_only_test(platform_named_mutex_test
  "the Linux backend's robust process-shared mutexes, taken over by forked processes; windows_platform_test tests the Windows mutexes")
qr7_linux_only_test(platform_local_pipe_test
  "the Linux backend's Unix domain sockets and their file modes; windows_platform_test tests the named pipes")
qr7_linux_only_test(platform_process_test
  "setpriority, sched_setaffinity and fork/exec of the Linux backend, checked through /proc")
qr7_linux_only_test(platform_single_instance_test
  "the Linux backend's lock files, held by forked processes")
qr7_linux_only_test(platform_clock_display_test
  "the Linux clock and XRandR, with forked processes; windows_platform_test tests the Windows clock and display")
qr7_linux_only_test(platform_object_namespace_test
  "the per-user folder in /dev/shm and its modes; Windows names live in the session")
qr7_linux_only_test(platform_file_test
  "the Linux file replacement cut short by a system call trap in forked processes, and POSIX modes; windows_paths_test tests files by name on Windows")
qr7_linux_only_test(link_thread_tests
  "board stand-ins on pipes and sockets, an address-space limit and /proc")
qr7_linux_only_test(link_hidraw_tests
  "hidraw nodes found through sysfs and inotify")
qr7_linux_only_test(output_pipe_test
  "client processes forked from the test; windows_platform_test and windows_dll_test read the Windows pipe")
qr7_linux_only_test(output_block_test
  "a reader process forked from the test; windows_programs_test reads the Windows block")
qr7_linux_only_test(integration_process_test
  "starts QR7-64W and qr7-replay with fork/exec and ends them with signals; windows_programs_test runs the Windows programs")
qr7_linux_only_test(settings_file_test
  "POSIX permission bits, /proc and the file's exact bytes with Linux line ends (wxFileConfig writes the system's)")
qr7_linux_only_test(tuio_server_test
  "BSD sockets and a forked receiver")
qr7_linux_only_test(tuio_process_test
  "starts QR7Tuio and oscdump with fork/exec and signals; windows_programs_test runs QR7Tuio.exe against oscdump")
qr7_linux_only_test(clients_brevix_test
  "a forked server process and POSIX reads; windows_dll_test loads brevix.dll")
qr7_linux_only_test(clients_pellink_test
  "forked product and application processes and POSIX reads; windows_dll_test loads pellink.dll")
qr7_linux_only_test(vtouch_test
  "qr7-vtouch is the Linux virtual touch device (uhid, uinput) and is not built for Windows")
qr7_linux_only_test(duopin_test
  "the Linux duopin, which starts qr7-vtouch; windows_programs_test runs duopin.exe")
qr7_linux_only_test(relaunchor_test
  "the Linux Relaunchor, waited for with waitpid; windows_programs_test runs Relaunchor.exe")
qr7_linux_only_test(wire_formats_test
  "reads the virtual touch report with qr7-vtouch's reader, which is not built for Windows")
