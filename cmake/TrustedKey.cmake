# The build's trusted command-signing key.
#
# A production build passes the maker's public key:
#   -DKORVANE_TRUSTED_KEY_ID=prod-<16 lower-case hex> -DKORVANE_TRUSTED_KEY_X=<43 base64url> -DKORVANE_TRUSTED_KEY_Y=<43 base64url>
# When none is given, configuring makes a fresh P-256 pair inside the build tree with the
# openssl tool: the private half stays there (owner-only), only the public half is compiled
# in, and the tests (and the simulated page) sign their tokens with it.
#
# Targets:
#   korvane_trusted_key          the generated header KorvaneTrustedKey.h (public half only)
#   korvane_test_signing_key     KORVANE_TEST_SIGNING_KEY_PEM="<path>" (empty with a given key)

set(KORVANE_TRUSTED_KEY_ID "" CACHE STRING "Key id of the trusted command-signing key (prod- and 16 lower-case hex digits)")
set(KORVANE_TRUSTED_KEY_X "" CACHE STRING "X coordinate of the trusted P-256 key, 43 base64url characters")
set(KORVANE_TRUSTED_KEY_Y "" CACHE STRING "Y coordinate of the trusted P-256 key, 43 base64url characters")

# Hex text (even length) to base64url without padding.
function(_korvane_hex_to_base64url hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_")
  string(LENGTH "${hex}" hexLength)
  set(result "")
  set(pos 0)
  while(pos LESS hexLength)
    math(EXPR remaining "${hexLength} - ${pos}")
    if(remaining GREATER_EQUAL 6)
      set(take 6)
    else()
      set(take ${remaining})
    endif()
    string(SUBSTRING "${hex}" ${pos} ${take} group)
    # pad the group to three bytes; emit one character per six bits actually present
    if(take EQUAL 6)
      set(chars 4)
    elseif(take EQUAL 4)
      set(group "${group}00")
      set(chars 3)
    else()
      set(group "${group}0000")
      set(chars 2)
    endif()
    math(EXPR value "0x${group}")
    foreach(i RANGE 0 3)
      if(i LESS chars)
        math(EXPR shift "18 - 6 * ${i}")
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 c)
        string(APPEND result "${c}")
      endif()
    endforeach()
    math(EXPR pos "${pos} + ${take}")
  endwhile()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(_korvane_key_dir "${CMAKE_BINARY_DIR}/trusted-key")
set(_korvane_signing_pem "")

if(KORVANE_TRUSTED_KEY_ID STREQUAL "" AND KORVANE_TRUSTED_KEY_X STREQUAL "" AND KORVANE_TRUSTED_KEY_Y STREQUAL "")
  find_program(KORVANE_OPENSSL_TOOL openssl REQUIRED)
  set(_korvane_signing_pem "${_korvane_key_dir}/signing-key.pem")
  if(NOT EXISTS "${_korvane_signing_pem}")
    file(MAKE_DIRECTORY "${_korvane_key_dir}")
    file(CHMOD "${_korvane_key_dir}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    execute_process(
      COMMAND "${KORVANE_OPENSSL_TOOL}" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "${_korvane_signing_pem}"
      RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_VARIABLE _err)
    if(NOT _rc EQUAL 0)
      file(REMOVE "${_korvane_signing_pem}")
      message(FATAL_ERROR "TrustedKey: openssl could not make a P-256 key: ${_err}")
    endif()
  endif()
  file(CHMOD "${_korvane_signing_pem}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)

  # The public point, as the last 65 bytes (0x04 || X || Y) of the DER SubjectPublicKeyInfo.
  set(_korvane_public_der "${_korvane_key_dir}/public-key.der")
  execute_process(
    COMMAND "${KORVANE_OPENSSL_TOOL}" pkey -in "${_korvane_signing_pem}" -pubout -outform DER -out "${_korvane_public_der}"
    RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "TrustedKey: openssl could not read the key: ${_err}")
  endif()
  file(READ "${_korvane_public_der}" _der HEX)
  string(LENGTH "${_der}" _derLength)
  math(EXPR _pointStart "${_derLength} - 130")
  string(SUBSTRING "${_der}" ${_pointStart} 2 _pointTag)
  if(NOT _derLength EQUAL 182 OR NOT _pointTag STREQUAL "04")
    message(FATAL_ERROR "TrustedKey: unexpected public key encoding from openssl")
  endif()
  math(EXPR _xStart "${_pointStart} + 2")
  math(EXPR _yStart "${_pointStart} + 66")
  string(SUBSTRING "${_der}" ${_xStart} 64 _xHex)
  string(SUBSTRING "${_der}" ${_yStart} 64 _yHex)
  _korvane_hex_to_base64url("${_xHex}" _korvane_key_x)
  _korvane_hex_to_base64url("${_yHex}" _korvane_key_y)
  string(SHA256 _keyHash "${_xHex}${_yHex}")
  string(SUBSTRING "${_keyHash}" 0 16 _keyHashPrefix)
  set(_korvane_key_id "prod-${_keyHashPrefix}")
  message(STATUS "TrustedKey: using the build-tree key ${_korvane_key_id} (private half in ${_korvane_key_dir})")
else()
  set(_korvane_key_id "${KORVANE_TRUSTED_KEY_ID}")
  set(_korvane_key_x "${KORVANE_TRUSTED_KEY_X}")
  set(_korvane_key_y "${KORVANE_TRUSTED_KEY_Y}")
  if(NOT _korvane_key_id MATCHES "^prod-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]$")
    message(FATAL_ERROR "TrustedKey: KORVANE_TRUSTED_KEY_ID must be prod- followed by 16 lower-case hex digits")
  endif()
  foreach(_coordinate IN ITEMS _korvane_key_x _korvane_key_y)
    string(LENGTH "${${_coordinate}}" _len)
    if(NOT _len EQUAL 43 OR NOT "${${_coordinate}}" MATCHES "^[A-Za-z0-9_-]+$")
      message(FATAL_ERROR "TrustedKey: KORVANE_TRUSTED_KEY_X and _Y must be 43 base64url characters each")
    endif()
  endforeach()
  message(STATUS "TrustedKey: using the given key ${_korvane_key_id}; tests that sign tokens are skipped")
endif()

set(KORVANE_TRUSTED_KEY_ID_VALUE "${_korvane_key_id}")
set(KORVANE_TRUSTED_KEY_X_VALUE "${_korvane_key_x}")
set(KORVANE_TRUSTED_KEY_Y_VALUE "${_korvane_key_y}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/KorvaneTrustedKey.h.in" "${CMAKE_BINARY_DIR}/generated/KorvaneTrustedKey.h" @ONLY)

add_library(korvane_trusted_key INTERFACE)
target_include_directories(korvane_trusted_key INTERFACE "${CMAKE_BINARY_DIR}/generated")

add_library(korvane_test_signing_key INTERFACE)
target_compile_definitions(korvane_test_signing_key INTERFACE "KORVANE_TEST_SIGNING_KEY_PEM=\"${_korvane_signing_pem}\"")
