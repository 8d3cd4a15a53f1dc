# The GoogleTest programs the Windows cross-build builds and runs under wine: the core's tests
# (processing, calibration, settings, shell, output, simulator, the whole chain) and the Windows
# backend's own. The Linux platform tests, and the programs whose cases fork, signal or use BSD
# sockets (link_tests, output_block_test, output_pipe_test, tuio_server_test and the process
# tests), stay Linux-only; tests/windows/ covers the same ground on Windows. settings_file_test
# stays Linux-only too: it checks POSIX permission bits, /proc and the file's exact bytes with
# Linux line ends (wxFileConfig writes the system's line ends).
set(QR7_WINDOWS_GTESTS
  calibration_edge_stretch_test calibration_engine_test calibration_matrix_test calibration_sim_test
  calibration_window_test
  integration_chain_test
  output_assembly_test output_global_test output_unit_test
  processing_a_edge_sim_test processing_a_edge_test processing_a_lines_test processing_a_peaks_test
  processing_b_chain_test processing_b_frame_test processing_b_jitter_test processing_b_scan_test
  processing_b_tracking_test
  settings_config_test settings_encoding_test settings_fuzz_file_seeds_test
  settings_fuzz_text_seeds_test
  shell_fuzz_report_stream_seeds shell_fuzz_recording_file_seeds shell_instance_test shell_recorder_test
  shell_report_loop_test
  sim_tests
  windows_platform_test windows_dll_test)
