# Run by cpack on the staged tree before the Debian package is made: adds the
# files a Debian package carries and `cmake --install` does not (the copyright
# file, the changelog and the lintian overrides), compresses the man pages and
# the changelog as Debian's policy wants them, and strips the programs, keeping their debug
# symbols in a quorrel-dbgsym package beside the main one. Settings come from
# CPackConfig.cmake.
set(stage "${CPACK_TEMPORARY_DIRECTORY}")
set(root "${stage}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(debian "${CPACK_QUORREL_DEBIAN_DIR}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")

find_program(GZIP gzip REQUIRED)
function(gzip_max file)
  # -n leaves the name and the time out of the header, so that the package
  # is the same whenever it is built.
  execute_process(COMMAND "${GZIP}" -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

if(NOT IS_DIRECTORY "${root}/bin")
  message(FATAL_ERROR "staged tree not found at ${root}")
endif()

# The changelog's newest entry must be the version being packaged.
file(STRINGS "${debian}/changelog" top LIMIT_COUNT 1)
if(NOT top MATCHES "^${CPACK_PACKAGE_NAME} \\(${CPACK_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "${debian}/changelog starts with \"${top}\", not version ${CPACK_PACKAGE_VERSION}")
endif()

file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${debian}/copyright" "${doc}/copyright")
# What lintian is told about the statically linked programs, and why.
file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${debian}/lintian-overrides" "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
file(COPY_FILE "${debian}/changelog" "${doc}/changelog")
gzip_max("${doc}/changelog")

file(GLOB pages "${root}/share/man/man*/*.[1-9]")
foreach(page IN LISTS pages)
  gzip_max("${page}")
endforeach()

# Files the package ships are readable by all and written by root only,
# whatever the umask of the build was.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${stage}/*")
foreach(path IN LISTS staged)
  if(IS_SYMLINK "${path}")
    continue()
  elseif(IS_DIRECTORY "${path}" OR path MATCHES "/bin/[^/]+$")
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  else()
    file(CHMOD "${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  endif()
endforeach()

# Debug symbols: each program's (and plugin's) go to usr/lib/debug/.build-id/, where gdb and
# debuginfod look them up by the program's build ID; the program keeps only
# what it needs to run.
find_program(DPKG_DEB dpkg-deb)
find_program(DPKG dpkg)
set(dbg_name "${CPACK_PACKAGE_NAME}-dbgsym")
set(dbg_stage "${CPACK_TOPLEVEL_DIRECTORY}/${dbg_name}")
file(REMOVE_RECURSE "${dbg_stage}")
set(build_ids "")
file(GLOB programs "${root}/bin/*")
# The Qt plugins and the gdk-pixbuf loader too.
file(GLOB_RECURSE plugins "${root}/lib/*.so")
list(APPEND programs ${plugins})
foreach(program IN LISTS programs)
  execute_process(COMMAND "${CPACK_QUORREL_READELF}" -n "${program}" OUTPUT_VARIABLE notes RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT notes MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    message(FATAL_ERROR "${program}: no build ID")
  endif()
  set(debug_file "${dbg_stage}/usr/lib/debug/.build-id/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}.debug")
  list(APPEND build_ids "${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
  get_filename_component(debug_dir "${debug_file}" DIRECTORY)
  file(MAKE_DIRECTORY "${debug_dir}")
  foreach(step
      "${CPACK_QUORREL_OBJCOPY};--only-keep-debug;--compress-debug-sections;${program};${debug_file}"
      "${CPACK_QUORREL_STRIP};--remove-section=.comment;--remove-section=.note;--strip-unneeded;${program}"
      "${CPACK_QUORREL_OBJCOPY};--add-gnu-debuglink=${debug_file};${program}")
    execute_process(COMMAND ${step} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "failed: ${step}")
    endif()
  endforeach()
  file(CHMOD "${debug_file}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()

# The debug symbols as a package when dpkg-deb is there to make it.
if(DPKG_DEB AND DPKG)
  execute_process(COMMAND "${DPKG}" --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(MAKE_DIRECTORY "${dbg_stage}/DEBIAN" "${dbg_stage}/usr/share/doc")
  file(CREATE_LINK "${CPACK_PACKAGE_NAME}" "${dbg_stage}/usr/share/doc/${dbg_name}" SYMBOLIC)
  list(JOIN build_ids " " build_ids)
  file(WRITE "${dbg_stage}/DEBIAN/control"
"Package: ${dbg_name}
Source: ${CPACK_PACKAGE_NAME}
Version: ${CPACK_PACKAGE_VERSION}
Architecture: ${arch}
Maintainer: ${CPACK_DEBIAN_PACKAGE_MAINTAINER}
Depends: ${CPACK_PACKAGE_NAME} (= ${CPACK_PACKAGE_VERSION})
Section: debug
Priority: optional
Auto-Built-Package: debug-symbols
Build-Ids: ${build_ids}
Description: debug symbols for ${CPACK_PACKAGE_NAME}
")
  file(GLOB_RECURSE debug_files RELATIVE "${dbg_stage}" "${dbg_stage}/usr/lib/debug/*.debug")
  set(md5sums "")
  foreach(f IN LISTS debug_files)
    file(MD5 "${dbg_stage}/${f}" sum)
    string(APPEND md5sums "${sum}  ${f}\n")
  endforeach()
  file(WRITE "${dbg_stage}/DEBIAN/md5sums" "${md5sums}")
  file(GLOB_RECURSE dirs LIST_DIRECTORIES true "${dbg_stage}/*")
  foreach(d IN LISTS dirs)
    if(IS_DIRECTORY "${d}" AND NOT IS_SYMLINK "${d}")
      file(CHMOD "${d}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  file(CHMOD "${dbg_stage}/DEBIAN/control" "${dbg_stage}/DEBIAN/md5sums" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  set(ddeb "${CPACK_PACKAGE_DIRECTORY}/${dbg_name}_${CPACK_PACKAGE_VERSION}_${arch}.ddeb")
  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group -Zxz --build "${dbg_stage}" "${ddeb}"
    OUTPUT_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb could not make ${ddeb}")
  endif()
  message(STATUS "Debug symbols: ${ddeb}")
else()
  message(STATUS "Debug symbols: ${dbg_stage}/usr/lib/debug (no dpkg-deb to package them)")
endif()
