# Runs last in `cmake --install` (and `make install`). The desktop entries' commands become the installed
# programs' full paths, so the menu, the links and the quick actions work whether or not the prefix's bin folder
# is on the PATH. Then the desktop learns of the entries: the desktop database (the URL schemes the app
# handles), the MIME database and the icon cache where their tools are present, and the app as the handler of
# its schemes (xdg-mime) when the entries lie where the desktop looks. A staged install (DESTDIR, packaging)
# registers nothing: the package's own triggers do that on the target machine.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(staged "$ENV{DESTDIR}${prefix}")
set(applications "${staged}/share/applications")
set(entries "${PLIMSET_BUNDLE_IDENTIFIER}.desktop" plimset-widget-host.desktop plimset-assistant.desktop)

# A path without spaces or the characters a desktop entry's command line reserves goes in as it is; any other
# keeps the plain program names, found on the PATH.
if(prefix MATCHES "^[A-Za-z0-9/._+,:=@-]+$")
  foreach(entry ${entries})
    set(file "${applications}/${entry}")
    if(EXISTS "${file}")
      file(READ "${file}" text)
      string(REPLACE "\nExec=plimset-" "\nExec=${prefix}/bin/plimset-" text "${text}")
      string(REPLACE "\nTryExec=plimset-" "\nTryExec=${prefix}/bin/plimset-" text "${text}")
      file(WRITE "${file}" "${text}")
    endif()
  endforeach()
else()
  message(STATUS "Plimset: the prefix holds characters a desktop entry cannot take; the entries run the programs "
                 "from the PATH")
endif()

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

function(plimset_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(WARNING "Plimset: ${what} failed (${status}): ${errors}")
  endif()
endfunction()

find_program(update_desktop update-desktop-database)
if(update_desktop)
  plimset_run("update-desktop-database" ${update_desktop} -q "${applications}")
else()
  message(STATUS "Plimset: update-desktop-database is missing (desktop-file-utils); links open the app once the "
                 "desktop rescans its entries")
endif()
find_program(update_mime update-mime-database)
if(update_mime AND EXISTS "${staged}/share/mime/packages")
  plimset_run("update-mime-database" ${update_mime} "${staged}/share/mime")
endif()
find_program(update_icons gtk-update-icon-cache)
if(update_icons AND EXISTS "${staged}/share/icons/hicolor/index.theme")
  plimset_run("gtk-update-icon-cache" ${update_icons} -q -t "${staged}/share/icons/hicolor")
endif()

# The folders the desktop reads entries from: XDG_DATA_HOME (else ~/.local/share) and XDG_DATA_DIRS (else
# /usr/local/share and /usr/share).
set(data_home "$ENV{XDG_DATA_HOME}")
if(data_home STREQUAL "")
  set(data_home "$ENV{HOME}/.local/share")
endif()
set(data_dirs "$ENV{XDG_DATA_DIRS}")
if(data_dirs STREQUAL "")
  set(data_dirs "/usr/local/share:/usr/share")
endif()
string(REPLACE ":" ";" data_dirs "${data_dirs}")
set(read_by_desktop FALSE)
foreach(dir "${data_home}" ${data_dirs})
  file(REAL_PATH "${dir}" dir)
  file(REAL_PATH "${prefix}/share" share)
  if(dir STREQUAL share)
    set(read_by_desktop TRUE)
  endif()
endforeach()

find_program(xdg_mime xdg-mime)
if(read_by_desktop AND xdg_mime)
  foreach(scheme plimset zudozuzevu widget)
    plimset_run("xdg-mime default" ${xdg_mime} default "${PLIMSET_BUNDLE_IDENTIFIER}.desktop"
                "x-scheme-handler/${scheme}")
  endforeach()
elseif(NOT read_by_desktop)
  message(STATUS "Plimset: the desktop does not read ${prefix}/share; add it to XDG_DATA_DIRS for the menu "
                 "entries and the links")
endif()

set(on_path FALSE)
string(REPLACE ":" ";" path "$ENV{PATH}")
foreach(dir ${path})
  if(dir STREQUAL "${prefix}/bin")
    set(on_path TRUE)
  endif()
endforeach()
if(NOT on_path)
  message(STATUS "Plimset: ${prefix}/bin is not on the PATH; add it to start plimset-pro from a terminal")
endif()
