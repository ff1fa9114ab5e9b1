# Compiler warnings and sanitizers shared by every target of the project.
add_library(pelorim_options INTERFACE)
target_compile_options(pelorim_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                                 -Wno-sign-conversion)
if(PELORIM_WERROR)
    target_compile_options(pelorim_options INTERFACE -Werror)
endif()
if(PELORIM_SANITIZE)
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_compile_options(pelorim_options INTERFACE ${_san})
    target_link_options(pelorim_options INTERFACE ${_san})
endif()
