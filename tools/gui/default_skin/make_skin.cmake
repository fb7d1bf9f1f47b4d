# Builds the default skin into OUT from the descriptions in this folder, with
# the writer tool OV_GUI and the face FACE: every file is stored under the
# 24-character text of its UID, the pointer and shadow pictures under Gui/.
# Run by the build: cmake -DOV_GUI=... -DFACE=... -DOUT=... -P make_skin.cmake
set(SRC ${CMAKE_CURRENT_LIST_DIR})
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/Gui)
set(TMP ${OUT}.work)
file(REMOVE_RECURSE ${TMP})
file(MAKE_DIRECTORY ${TMP})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "default skin: ${ARGN} failed (${rc})")
  endif()
endfunction()

# The font: Latin-1, Latin Extended-A, general punctuation and U+FFFD.
run(${OV_GUI} font ${FACE} ${OUT}/hb9y-_2l8nz6p6g1vmwtvihf --height 32 --gpu
    --range 20-7E --range A0-17F --range 2000-206F --range FFFD-FFFD)
run(${OV_GUI} style ${SRC}/style_default.txt ${OUT}/p5_ifkd1n52f7ot7ps_6_bqh)
run(${OV_GUI} style ${SRC}/style_text.txt ${OUT}/4zytd46-ddjgixvd3b_w3aju)

# Panel images: a drawn frame under each nine-patch, one colour a look, its
# picture stored for the GPU (the writer checks it as a soft copy).
set(LOOKS
  "zem5s--zvgfl3cwx-a3qhw7d 40 44 52 235"      # window
  "g7jw0v2wya2eetewpluni1z_ 48 54 66 245"      # active window
  "ljv8ydfgcq__cy-bp73atw4h 24 26 32 235"      # description
  "3vvzi4c3_esrgiyg8_0hfi5b 24 26 32 235"      # input method
  "broej_9ifa8-l-cwzsfje-6- 70 90 130 255"     # button
  "5sx2sds4t_wafp75suzyo3c2 100 130 190 255"   # button on
  "sjyd654edl-2oqjdbczkij6b 60 66 80 255"      # tab
  "sbnlwjyr57fj6isjc2vkdwnp 90 110 150 255"    # tab on
  "02li8uw7i-fa6xt4inw5fkai 80 88 104 255"     # scroll-bar button
  "xs-dxklvche3jcdl48w-pwfe 30 32 40 200")     # scroll-bar background
foreach(look IN LISTS LOOKS)
  separate_arguments(parts UNIX_COMMAND "${look}")
  list(GET parts 0 id)
  list(SUBLIST parts 1 4 rgba)
  run(${OV_GUI} draw frame 32 ${rgba} ${TMP}/${id}.img --gpu)
  run(${OV_GUI} pimg ${SRC}/pimg_frame.txt ${TMP}/${id}.img ${OUT}/${id})
endforeach()

# The window bar's buttons: a frame under each state (red under the pressed
# close button) and a white mark for each button, all under Gui/.
set(BAR_LOOKS
  "bar_button 56 62 76 255"
  "bar_button_on 90 110 150 255"
  "bar_close_on 190 64 64 255")
foreach(look IN LISTS BAR_LOOKS)
  separate_arguments(parts UNIX_COMMAND "${look}")
  list(GET parts 0 name)
  list(SUBLIST parts 1 4 rgba)
  run(${OV_GUI} draw frame 32 ${rgba} ${TMP}/${name}.img --gpu)
  run(${OV_GUI} pimg ${SRC}/pimg_frame.txt ${TMP}/${name}.img ${OUT}/Gui/${name}.pimg)
endforeach()
foreach(mark minimise maximise close)
  run(${OV_GUI} draw ${mark} 32 240 240 240 255 ${OUT}/Gui/bar_${mark}.img --gpu)
endforeach()

# Panels.
run(${OV_GUI} panel ${SRC}/panel_window.txt ${OUT}/47z8ir7vee6n43cnjfb4teot)
run(${OV_GUI} panel ${SRC}/panel_active.txt ${OUT}/ahynd4v-4aa2cw88kuvnr_s9)
run(${OV_GUI} panel ${SRC}/panel_description.txt ${OUT}/7wtqsgafyfnmdy5jv265wvlo)
run(${OV_GUI} panel ${SRC}/panel_input.txt ${OUT}/369tgrh1vtgv2_mekv9oz70_)

# The GUI manager's pictures, stored for the GPU.
run(${OV_GUI} draw shadow 48 0 0 0 255 ${OUT}/Gui/shadow.img --gpu)
run(${OV_GUI} draw spot 32 255 255 255 200 ${OUT}/Gui/drag.img --gpu)
run(${OV_GUI} draw arrow_x 32 255 255 255 255 ${OUT}/Gui/resize_x.img --gpu)
run(${OV_GUI} draw arrow_y 32 255 255 255 255 ${OUT}/Gui/resize_y.img --gpu)
run(${OV_GUI} draw arrow_ru 32 255 255 255 255 ${OUT}/Gui/resize_ru.img --gpu)
run(${OV_GUI} draw arrow_rd 32 255 255 255 255 ${OUT}/Gui/resize_rd.img --gpu)

# The skin, UID D98CAF40 4006DEBF 229D3F84 2FAB95E9.
run(${OV_GUI} skin ${SRC}/skin.txt "${OUT}/bnalfqcmt064rc#g!0du3#w1")
file(REMOVE_RECURSE ${TMP})
