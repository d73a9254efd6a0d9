/* A library that does nothing: loaded from a folder named like an injection framework's so
 * that the image probe of the jail-break test sees its path. */
int quellan_probe_image_marker(void) { return 7; }
