/* The Vulkan loader glue of the back end, built from Debian's volk source. */
#include "/usr/include/volk.c"
