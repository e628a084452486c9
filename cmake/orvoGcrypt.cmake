# orvo::gcrypt: libgcrypt with libgpg-error (and Winsock, which libgpg-error needs on Windows), as
# one imported target. The tree's build and the installed package's orvoConfig.cmake both include
# this file, so a consumer finds the library exactly as the build did: with find_library, inside
# the toolchain's root when cross-building. Windows links the static archives of Debian's mingw
# packages (the DLLs would have to ship beside the game); elsewhere the system's libraries.
#
# Defines the target once. When a library is missing it defines nothing and sets
# ORVO_GCRYPT_MISSING to the names not found; the includer decides how to fail.
set(ORVO_GCRYPT_MISSING "")
if(NOT TARGET orvo::gcrypt)
  if(WIN32)
    find_library(ORVO_GCRYPT_LIBRARY NAMES libgcrypt.a)
    find_library(ORVO_GPG_ERROR_LIBRARY NAMES libgpg-error.a)
  else()
    find_library(ORVO_GCRYPT_LIBRARY NAMES gcrypt)
    find_library(ORVO_GPG_ERROR_LIBRARY NAMES gpg-error)
  endif()
  foreach(orvo_library IN ITEMS ORVO_GCRYPT_LIBRARY ORVO_GPG_ERROR_LIBRARY)
    if(NOT ${orvo_library})
      list(APPEND ORVO_GCRYPT_MISSING "${orvo_library}")
    endif()
  endforeach()
  if(ORVO_GCRYPT_MISSING STREQUAL "")
    # GLOBAL: a project that adds this tree as a subdirectory links the trust library from outside
    # the tree's directory scope.
    add_library(orvo::gcrypt INTERFACE IMPORTED GLOBAL)
    set_property(TARGET orvo::gcrypt PROPERTY INTERFACE_LINK_LIBRARIES
      "${ORVO_GCRYPT_LIBRARY}" "${ORVO_GPG_ERROR_LIBRARY}" "$<$<PLATFORM_ID:Windows>:ws2_32>")
  endif()
endif()
