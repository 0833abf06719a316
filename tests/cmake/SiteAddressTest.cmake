# SPDX-License-Identifier: GPL-3.0-or-later
# The check of the site address: run with cmake -P. Each case is an address and the start of
# the problem found in it ("" for none); a case that ends otherwise fails the test.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/SiteAddress.cmake)

set_property(GLOBAL PROPERTY failures 0)
function(expect address problem_start)
  taliver_site_address_problem("${address}" found)
  string(FIND "${found}" "${problem_start}" at)
  if(NOT ((problem_start STREQUAL "" AND found STREQUAL "") OR
          (NOT problem_start STREQUAL "" AND at EQUAL 0)))
    message(SEND_ERROR "\"${address}\": expected \"${problem_start}\", found \"${found}\"")
    get_property(failures GLOBAL PROPERTY failures)
    math(EXPR failures "${failures} + 1")
    set_property(GLOBAL PROPERTY failures ${failures})
  endif()
endfunction()

# Accepted.
expect("https://taliver.example/" "")
expect("http://example.org/dictionary/" "")
expect("https://example.org:8080/a-b/c_d/~e/" "")
expect("https://192.0.2.7/" "")
expect("https://example.org/%D1%81/" "")
expect("https://словарь.example/статьи/" "")
expect("https://ЁЖИК.example/ё/" "")
# Letters of the other languages of the code page: Ukrainian, Belarusian, Serbian, Macedonian.
expect("https://приклад.укр/ґанок/їжак/є/і/ў/ђ/ѓ/ј/љ/њ/ћ/ќ/џ/ѕ/" "")

# Not an absolute http(s) address.
expect("taliver.example/" "must be an absolute http:// or https:// address")
expect("ftp://taliver.example/" "must be an absolute http:// or https:// address")
expect("HTTPS://taliver.example/" "must be an absolute http:// or https:// address")
expect("/down/" "must be an absolute http:// or https:// address")
expect("" "must be an absolute http:// or https:// address")
# No host, or not a host name.
expect("https:///" "must be an absolute http:// or https:// address with a host")
expect("https://:8080/" "must be an absolute http:// or https:// address with a host")
expect("https://-bad.example/" "must be an absolute http:// or https:// address with a host")
expect("https://a..b/" "must be an absolute http:// or https:// address with a host")
expect("https://user@taliver.example/" "must be an absolute http:// or https:// address")
expect("https://taliver.example:port/" "must be an absolute http:// or https:// address")
# Characters that an address or Windows-1251 cannot hold, or that the build refuses.
expect("https://taliver.example/a b/" "may hold only ASCII letters and digits")
expect("https://taliver.example/\"/" "may hold only ASCII letters and digits")
expect("https://taliver.example/a\\b/" "may hold only ASCII letters and digits")
expect("https://taliver.example/?q=1/" "may hold only ASCII letters and digits")
expect("https://taliver.example/#top/" "may hold only ASCII letters and digits")
expect("https://taliver.example/a&b/" "may hold only ASCII letters and digits")
expect("https://taliver.example/a;b/" "may hold only ASCII letters and digits")
expect("https://example.org/ѐ/" "may hold only ASCII letters and digits")   # U+0450
expect("https://example.org/€/" "may hold only ASCII letters and digits")   # in the code page
expect("https://example.org/café/" "may hold only ASCII letters and digits")
expect("https://example.org/日本/" "may hold only ASCII letters and digits")
expect("https://example.org/%zz/" "may hold \"%\" only as the start")
expect("https://example.org/%4/" "may hold \"%\" only as the start")
# The end.
expect("https://taliver.example" "must end with /")
expect("https://taliver.example/down" "must end with /")
# The update page under it must fit in 255 characters; a Cyrillic letter is one character.
string(REPEAT "a" 223 room)
expect("https://example.org/${room}/" "")
expect("https://example.org/${room}a/" "is too long: the update page's address under it would have 256")
string(REPEAT "я" 223 room)
expect("https://example.org/${room}/" "")
expect("https://example.org/${room}я/" "is too long: the update page's address under it would have 256")

get_property(failures GLOBAL PROPERTY failures)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} site address case(s) failed")
endif()
