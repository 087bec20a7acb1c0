# Install rules and the Debian package of the client. Installed, the program
# sits in <prefix>/bin and its shipped files in <prefix>/share/d7overe, where
# the program looks for them when its own folder is not the place for its
# files (src/app/FileLocations.h); everything it writes goes to the user's folders.
if(D7_BUILD_UI)
    include(GNUInstallDirs)
    set(d7_app_id com.d7overe.D7overe)
    set(d7_data_dir ${CMAKE_INSTALL_DATADIR}/d7overe)
    set(d7_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/d7overe)
    set(d7_packaging ${PROJECT_SOURCE_DIR}/packaging)
    set(d7_generated ${PROJECT_BINARY_DIR}/packaging)

    install(TARGETS D7overe RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # The settings as this build made them: with the release key when one was given.
    install(FILES ${D7_BUILT_SETTINGS} ${PROJECT_SOURCE_DIR}/res/glist.dat
            DESTINATION ${d7_data_dir})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/res/image/ DESTINATION ${d7_data_dir}/image)
    install(FILES ${d7_packaging}/${d7_app_id}.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    configure_file(${d7_packaging}/${d7_app_id}.metainfo.xml
                   ${d7_generated}/${d7_app_id}.metainfo.xml @ONLY)
    install(FILES ${d7_generated}/${d7_app_id}.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

    # The menu icon: the windows' own logo painted at the theme's usual sizes.
    set(d7_icon_sizes 16 24 32 48 64 128 256)
    set(d7_icon_dir ${d7_generated}/hicolor)
    set(d7_icons)
    foreach(size IN LISTS d7_icon_sizes)
        list(APPEND d7_icons ${d7_icon_dir}/${size}x${size}/apps/${d7_app_id}.png)
    endforeach()
    add_executable(iconpaint ${d7_packaging}/IconPaint.cpp)
    target_link_libraries(iconpaint PRIVATE d7ui)
    # Run at build time, also in the sanitizer builds, where the leak check
    # would fail the build over Qt's process-lifetime allocations.
    add_custom_command(OUTPUT ${d7_icons}
        COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:iconpaint> ${d7_icon_dir} ${d7_app_id} ${d7_icon_sizes}
        DEPENDS iconpaint
        COMMENT "Painting the menu icons"
        VERBATIM)

    # Debian wants its copyright file, and the changelog and manual page
    # compressed without a time stamp.
    configure_file(${d7_packaging}/changelog ${d7_generated}/changelog @ONLY)
    configure_file(${d7_packaging}/D7overe.1 ${d7_generated}/D7overe.1 @ONLY)
    foreach(file changelog D7overe.1)
        add_custom_command(OUTPUT ${d7_generated}/${file}.gz
            COMMAND gzip -9nf -k ${d7_generated}/${file}
            DEPENDS ${d7_generated}/${file}
            VERBATIM)
    endforeach()
    add_custom_target(d7packagefiles ALL
        DEPENDS ${d7_icons} ${d7_generated}/changelog.gz ${d7_generated}/D7overe.1.gz)
    install(DIRECTORY ${d7_icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
    install(FILES ${d7_packaging}/copyright ${d7_generated}/changelog.gz DESTINATION ${d7_doc_dir})
    install(FILES ${d7_generated}/D7overe.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME d7overe)
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_VENDOR "D7overe")
    set(CPACK_PACKAGE_CONTACT "D7overe developers <dev@d7overe.com>")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "client of a game acceleration VPN service")
    set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "D7overe lowers the latency of online games by sending the computer's traffic
through a VPN node of the D7overe service. The client logs a subscriber in,
keeps the service's node list up to date, times every node with ICMP echo and
dials the chosen node through NetworkManager's PPTP or L2TP plug-in.")
    set(CPACK_DEBIAN_PACKAGE_SECTION net)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.d7overe.com/")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
        "network-manager-pptp, network-manager-l2tp, fonts-wqy-microhei")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    include(CPack)
endif()
