# The audio area: FFTs and vectorised polar conversion for the spectral processor, and sound files (Ogg Vorbis
# and Opus through their own libraries, which read chains of streams).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVO_FFTW3 REQUIRED IMPORTED_TARGET fftw3)
pkg_check_modules(KVO_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(KVO_SLEEF REQUIRED IMPORTED_TARGET sleef)
pkg_check_modules(KVO_OGGREAD REQUIRED IMPORTED_TARGET vorbisfile opusfile)
target_link_libraries(kvohost PRIVATE PkgConfig::KVO_FFTW3 PkgConfig::KVO_SNDFILE PkgConfig::KVO_SLEEF
                      PkgConfig::KVO_OGGREAD)
