# cmake -DROOT=<source tree> [-DEXEMPT=<file;...>] -P os_headers.cmake
#
# The house rule the compiler cannot see: only the platform folders know the operating system,
# and they know nothing of the engines. Fails, naming every offence, when a file of an engine
# (common/, builder/, updater/; not the windows in builder/gui/ (its win32/ included), updater/ui/,
# updater/win32/, updater/art/)
# outside common/platform/ and updater/platform/ includes a header of POSIX or Windows, or when a
# platform folder includes a header of this project outside the platform folders it may reach.
# EXEMPT names files, relative to ROOT and separated by commas, that still make their own calls
# of the system.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" EXEMPT "${EXEMPT}")

set(system_header
  "<((sys|arpa|netinet|net)/[a-z_/]+\\.h|(unistd|fcntl|dirent|signal|termios|pwd|grp|spawn|poll|pthread|netdb|dlfcn|libgen|sched|semaphore|utime|syslog|windows|winsock|winsock2|ws2tcpip|shellapi|shlobj|knownfolders|io|direct|process|bcrypt|wincrypt|ntstatus)\\.h|csignal)>")

file(GLOB_RECURSE files RELATIVE ${ROOT}
  ${ROOT}/common/*.cc ${ROOT}/common/*.h
  ${ROOT}/builder/*.cc ${ROOT}/builder/*.h
  ${ROOT}/updater/*.cc ${ROOT}/updater/*.h)
list(SORT files)

set(offences)
foreach(file ${files})
  if(file MATCHES "^(builder/gui|updater/ui|updater/win32|updater/art)/" OR file IN_LIST EXEMPT)
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"][^>\"]*[>\"]).*$" "\\1" header "${line}")
    if(file MATCHES "^common/platform/")
      set(allowed "^\"common/platform/")
    elseif(file MATCHES "^updater/platform/")
      set(allowed "^\"(updater|common)/platform/")
    else()
      set(allowed "")
    endif()
    if(allowed)
      if(header MATCHES "^\"" AND NOT header MATCHES "${allowed}")
        list(APPEND offences "${file} includes ${header}")
      endif()
    elseif(header MATCHES "^${system_header}$")
      list(APPEND offences "${file} includes ${header}")
    endif()
  endforeach()
endforeach()

list(LENGTH offences count)
if(count GREATER 0)
  # One line, unwrapped, for whoever reads the test's output (and for the test of this check).
  list(JOIN offences "; " text)
  message(STATUS "OST layering: ${count} offence(s): ${text}")
  message(FATAL_ERROR "The platform layering is broken")
endif()
message(STATUS "OST layering: no offence in ${ROOT}")
