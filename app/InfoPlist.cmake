# Writes the application's XML Info.plist from the cache variables. Only public values go
# in: addresses, identifiers, the team identity and public keys.

function(zembrot_plist_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends one string entry to the variable named `out_var`; an empty value adds nothing.
function(zembrot_plist_string out_var key value)
  set(text "${${out_var}}")
  if(NOT "${value}" STREQUAL "")
    zembrot_plist_escape(escaped "${value}")
    string(APPEND text "  <key>${key}</key>\n  <string>${escaped}</string>\n")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(zembrot_write_info_plist path)
  set(body "")
  zembrot_plist_string(body CFBundleIdentifier "${ZEMBROT_PELLO_BUNDLE_ID}")
  zembrot_plist_string(body CFBundleName "Zembrot")
  zembrot_plist_string(body CFBundleExecutable "zembrot-pello")
  zembrot_plist_string(body CFBundleShortVersionString "${ZEMBROT_PELLO_VERSION}")
  zembrot_plist_string(body ZembrotPelloTeamID "${ZEMBROT_PELLO_TEAM_ID}")
  zembrot_plist_string(body ZembrotPelloSandbox "${ZEMBROT_PELLO_SANDBOX}")
  zembrot_plist_string(body ZembrotAPIURL "${ZEMBROT_API_URL}")
  zembrot_plist_string(body ZembrotAccountsURL "${ZEMBROT_ACCOUNTS_URL}")
  zembrot_plist_string(body ZembrotSupportEmail "${ZEMBROT_SUPPORT_EMAIL}")
  zembrot_plist_string(body ZembrotProductID "${ZEMBROT_PRODUCT_ID}")
  zembrot_plist_string(body ZembrotOAuthClientID "${ZEMBROT_OAUTH_CLIENT_ID}")
  zembrot_plist_string(body ZembrotOAuthRedirectURI "${ZEMBROT_OAUTH_REDIRECT_URI}")
  zembrot_plist_string(body ZembrotKeychainAccessGroup "${ZEMBROT_KEYCHAIN_ACCESS_GROUP}")
  if(NOT "${ZEMBROT_PELLO_UPDATE_KEYS}" STREQUAL "")
    string(APPEND body "  <key>ZembrotPelloUpdateKeys</key>\n  <array>\n")
    foreach(entry IN LISTS ZEMBROT_PELLO_UPDATE_KEYS)
      string(REPLACE "|" ";" parts "${entry}")
      list(LENGTH parts count)
      if(NOT count EQUAL 3)
        message(FATAL_ERROR "ZEMBROT_PELLO_UPDATE_KEYS: \"${entry}\" is not productId|scheme|publicKey")
      endif()
      list(GET parts 0 product)
      list(GET parts 1 scheme)
      list(GET parts 2 key)
      set(dict "")
      zembrot_plist_string(dict productId "${product}")
      zembrot_plist_string(dict scheme "${scheme}")
      zembrot_plist_string(dict publicKey "${key}")
      string(REPLACE "\n  " "\n      " dict "  ${dict}")
      string(STRIP "${dict}" dict)
      string(APPEND body "    <dict>\n      ${dict}\n    </dict>\n")
    endforeach()
    string(APPEND body "  </array>\n")
  endif()
  file(CONFIGURE OUTPUT "${path}" CONTENT
"<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<plist version=\"1.0\">
<dict>
@body@</dict>
</plist>
" @ONLY)
endfunction()
