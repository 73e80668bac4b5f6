# Run by cpack after it has written the .deb: the members of its ar archive
# carry the builder's umask (0664 under umask 002, 0644 under 022). Debian's
# own dpkg-deb writes 0644 always; so does this, so the umask leaves no trace.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE ${deb} total)
    set(pos 8) # after "!<arch>\n"
    while(pos LESS total)
        # A member header is 60 ASCII bytes: mode at 40 (8 bytes), size at 48 (10 bytes).
        math(EXPR mode_at "${pos} + 40")
        math(EXPR size_at "${pos} + 48")
        file(READ ${deb} mode OFFSET ${mode_at} LIMIT 8)
        file(READ ${deb} size OFFSET ${size_at} LIMIT 10)
        string(STRIP "${size}" size)
        if(NOT size MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${deb}: no ar member header at ${pos}")
        endif()
        if(NOT mode STREQUAL "100644  ")
            execute_process(COMMAND sh -c "printf '100644  ' | dd of=\"$1\" bs=1 seek=$2 count=8 conv=notrunc status=none"
                                    sh ${deb} ${mode_at}
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()
        math(EXPR pos "${pos} + 60 + ${size} + ${size} % 2")
    endwhile()
endforeach()
