list(APPEND KIT_SOURCES control/buttons.cc control/progress.cc control/icon_handle.cc control/image_wnd.cc
     control/panel.cc control/header.cc control/animate_img.cc control/rich_edit.cc control/caption.cc control/register.cc
     skin/more_skins.cc)
list(APPEND KIT_TESTS control/controls_test.cc)
