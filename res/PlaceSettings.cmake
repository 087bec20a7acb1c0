# Places the settings file next to the program.
#   -DSOURCE=<the build's settings> -DTARGET=<the program's settings>
#   [-DPUBLISHER=<name> -DKEY=<64 hexadecimal digits>]
# A missing TARGET is copied from SOURCE. An existing one keeps what a run wrote
# into it ("ipver", "shortcut"), but the update publisher it trusts is always
# set again: to PUBLISHER and KEY when given (a development run), otherwise to
# SOURCE's, so that no earlier build's or run's key stays trusted.
if(NOT EXISTS "${TARGET}")
    configure_file("${SOURCE}" "${TARGET}" COPYONLY)
endif()
if(NOT DEFINED PUBLISHER)
    file(STRINGS "${SOURCE}" publisher_line REGEX "^publisher=")
    file(STRINGS "${SOURCE}" key_line REGEX "^publisherkey=")
    string(REGEX REPLACE "^publisher=" "" PUBLISHER "${publisher_line}")
    string(REGEX REPLACE "^publisherkey=" "" KEY "${key_line}")
endif()
file(READ "${TARGET}" text)
string(REGEX REPLACE "(^|\n)publisher=[^\r\n]*" "\\1publisher=${PUBLISHER}" text "${text}")
string(REGEX REPLACE "(^|\n)publisherkey=[^\r\n]*" "\\1publisherkey=${KEY}" text "${text}")
if(NOT text MATCHES "(^|\n)publisherkey=")
    string(REGEX REPLACE "(^|\n)(\\[Information\\][^\n]*\n)" "\\1\\2publisher=${PUBLISHER}\npublisherkey=${KEY}\n"
           text "${text}")
endif()
file(WRITE "${TARGET}" "${text}")
