# SPDX-License-Identifier: GPL-3.0-or-later
# taliver_site_address_problem(<address> <out-var>)
# Sets <out-var> to what is wrong with <address> as the root address of the dictionary's web
# site, or to an empty string when nothing is. The address is UTF-8. It must be an absolute
# http:// or https:// address with a host name and an optional port, ending with "/", without a
# query or a fragment. Besides ASCII letters and digits it may hold only the Cyrillic letters
# that Windows-1251 has and the punctuation -._~%!$'()*+,=:@/ (a "%" begins a percent-encoded
# byte). The program joins it to Windows-1251 text, so a character outside Windows-1251 could
# not reach the desktop as written. The update page's address ("down/1.html" under it) must fit
# in 255 characters.

# The Cyrillic letters of Windows-1251: the Russian alphabet and the letters of the other
# languages that the code page serves.
set(TALIVER_CP1251_LETTERS
  А Б В Г Д Е Ё Ж З И Й К Л М Н О П Р С Т У Ф Х Ц Ч Ш Щ Ъ Ы Ь Э Ю Я
  а б в г д е ё ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я
  Ђ Ѓ Є Ѕ І Ї Ј Љ Њ Ћ Ќ Ў Џ Ґ
  ђ ѓ є ѕ і ї ј љ њ ћ ќ ў џ ґ)

function(taliver_site_address_problem address out)
  set(rule "an absolute http:// or https:// address with a host, ending with /")
  # Each Cyrillic letter becomes one ASCII letter, so that the checks below see one character
  # for each character of the address, as Windows-1251 has one byte for each.
  string(JOIN "|" letters ${TALIVER_CP1251_LETTERS})
  string(REGEX REPLACE "(${letters})" "a" ascii "${address}")
  string(REGEX REPLACE "%[0-9A-Fa-f][0-9A-Fa-f]" "" unescaped "${ascii}")
  set(label "[A-Za-z0-9]([-A-Za-z0-9]*[A-Za-z0-9])?")
  string(LENGTH "${ascii}down/1.html" length)

  if(NOT ascii MATCHES "^https?://")
    set(problem "must be ${rule}: it does not begin with http:// or https://")
  elseif(ascii MATCHES "[^-A-Za-z0-9._~%!$'()*+,=:@/]")
    set(problem "may hold only ASCII letters and digits, the Cyrillic letters of "
                "Windows-1251 and the characters -._~%!$'()*+,=:@/")
  elseif(unescaped MATCHES "%")
    set(problem "may hold \"%\" only as the start of a percent-encoded byte such as %20")
  elseif(NOT ascii MATCHES "^https?://${label}(\\.${label})*(:[0-9]+)?(/|$)")
    set(problem "must be ${rule}: the host must be a name of dot-separated letters, digits "
                "and hyphens, with an optional :port after it")
  elseif(NOT ascii MATCHES "/$")
    set(problem "must end with /")
  elseif(length GREATER 255)
    set(problem "is too long: the update page's address under it would have ${length} "
                "characters, more than 255")
  else()
    set(problem "")
  endif()
  string(JOIN "" problem ${problem})
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
