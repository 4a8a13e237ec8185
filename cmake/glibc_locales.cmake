# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The glibc locales the module is run in, built into the build tree with
# localedef: no root, nothing installed on the machine.  Programs find them
# through LOCPATH=${VOZID5_LOCPATH}.
find_program(LOCALEDEF localedef REQUIRED)
set(VOZID5_LOCPATH ${CMAKE_BINARY_DIR}/locale)
set(glibc_locale_outputs)
foreach(locale IN ITEMS zh_TW.BIG5 zh_TW.EUC-TW zh_TW.UTF-8 zh_HK.BIG5-HKSCS en_US.UTF-8)
  string(REGEX REPLACE "[.].*" "" language ${locale})
  string(REGEX REPLACE ".*[.]" "" charmap ${locale})
  set(dir ${VOZID5_LOCPATH}/${locale})
  # localedef exits 1 for charmap warnings while still writing the locale.
  add_custom_command(
    OUTPUT ${dir}/LC_CTYPE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOZID5_LOCPATH}
    COMMAND ${LOCALEDEF} -i ${language} -f ${charmap} ${dir} || test -f ${dir}/LC_CTYPE
    COMMENT "Generating the glibc locale ${locale}"
    VERBATIM)
  list(APPEND glibc_locale_outputs ${dir}/LC_CTYPE)
endforeach()
add_custom_target(glibc_locales ALL DEPENDS ${glibc_locale_outputs})
