# Installation and the Debian package: the terminal, tp-cli and planta-sim, a desktop entry
# and its icon. The package depends on the distribution's Qt and libraries (found by
# dpkg-shlibdeps) plus the Qt plugins the terminal loads at run time.
include(GNUInstallDirs)

install(TARGETS terminal-producao tp-cli planta-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/terminal-producao.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/app/forms/images/logo-icone.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME terminal-producao.png)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/terminal-producao)

set(CPACK_PACKAGE_NAME terminal-producao)
set(CPACK_PACKAGE_VENDOR "Terminal de Produção")
set(CPACK_PACKAGE_CONTACT "Equipe do Terminal de Produção <terminal-producao@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Terminal de chão de fábrica do módulo de produção")
set(CPACK_PACKAGE_DESCRIPTION
    "Terminal de Produção: pesagem, leitura de etiquetas, registro da produção e impressão de etiquetas ZPL \
contra o servidor de aplicação da planta. Inclui tp-cli (ferramenta do técnico) e planta-sim (simulador da planta).")
set(CPACK_PACKAGE_INSTALL_DIRECTORY terminal-producao)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the window system platform plugins and
# libcurl (opened on the first remote call). The printing module is in the package, so its
# libraries (Qt print support, CUPS) are found from it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libcurl4 (>= 7.74)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
set(CPACK_GENERATOR DEB)
include(CPack)
