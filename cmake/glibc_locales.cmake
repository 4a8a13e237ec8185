# The glibc locales the module is run in, built into the build tree with
# localedef: no root, nothing installed on the machine.  Programs find them
# through LOCPATH=${VOZID5_LOCPATH}.
find_program(LOCALEDEF localedef REQUIRED)
set(VOZID5_LOCPATH ${CMAKE_BINARY_DIR}/locale)
set(glibc_locale_outputs)
foreach(charmap IN ITEMS BIG5 EUC-TW UTF-8)
  set(dir ${VOZID5_LOCPATH}/zh_TW.${charmap})
  # localedef exits 1 for charmap warnings while still writing the locale.
  add_custom_command(
    OUTPUT ${dir}/LC_CTYPE
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOZID5_LOCPATH}
    COMMAND ${LOCALEDEF} -i zh_TW -f ${charmap} ${dir} || test -f ${dir}/LC_CTYPE
    COMMENT "Generating the glibc locale zh_TW.${charmap}"
    VERBATIM)
  list(APPEND glibc_locale_outputs ${dir}/LC_CTYPE)
endforeach()
add_custom_target(glibc_locales ALL DEPENDS ${glibc_locale_outputs})
