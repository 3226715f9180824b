# Runs at install time: writes the desktop entry with the paths of the prefix the program is
# being installed to (cmake --install --prefix, or /usr when CPack stages the package).
# The program finds its own data folder from where it lies, so the entry starts it wherever the
# desktop starts programs (the picture dialog then opens there).
#
# Expects KESTROVAN_DESKTOP_TEMPLATE, KESTROVAN_DESKTOP_OUTPUT and KESTROVAN_BINDIR (relative to
# the prefix).
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)

# Characters that would need escaping in both the Exec quoting and the desktop file's string
# rules; no sensible prefix has them, so refuse rather than write an entry that cannot start.
if(prefix MATCHES "[\"`$\\\\%\n\t\r]")
    message(FATAL_ERROR "Cannot write a desktop entry for the install prefix '${prefix}'")
endif()

set(KESTROVAN_EXECUTABLE "${prefix}/${KESTROVAN_BINDIR}/kestrovan")
# Exec splits its value at blanks; a path with other than plain characters goes in quotes.
if(NOT KESTROVAN_EXECUTABLE MATCHES "^[A-Za-z0-9/._+-]+$")
    set(KESTROVAN_EXECUTABLE "\"${KESTROVAN_EXECUTABLE}\"")
endif()
configure_file("${KESTROVAN_DESKTOP_TEMPLATE}" "${KESTROVAN_DESKTOP_OUTPUT}" @ONLY)
