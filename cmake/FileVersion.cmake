# kestrov_file_version(<target>): embeds PROJECT_VERSION as the executable's FileVersion,
# an ELF note (owner "Kestrov", type 1) that GetFileVersion reads back from the file.
set(_kestrov_fv_template "${CMAKE_CURRENT_LIST_DIR}/FileVersionNote.c.in")
function(kestrov_file_version target)
  set(KESTROV_FILE_VERSION "${PROJECT_VERSION}")
  string(LENGTH "${KESTROV_FILE_VERSION}" _len)
  math(EXPR KESTROV_FILE_VERSION_SIZE "${_len} + 1")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/${target}_FileVersionNote.c")
  configure_file("${_kestrov_fv_template}" "${_out}" @ONLY)
  target_sources(${target} PRIVATE "${_out}")
endfunction()
