#!/usr/bin/env bash
# Makes assets/builtin.jpg, the picture the program starts with: the NASA astronaut portrait
# that Debian's python3-skimage ships (public domain), cut to 276 x 226 and made negative, since
# the exercise needs a colour-inverted picture. Needs python3-skimage and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(/usr/bin/python3 -c 'import skimage.data, os; print(os.path.join(os.path.dirname(skimage.data.__file__), "astronaut.png"))')
convert "$source" -resize 276x226^ -gravity north -extent 276x226 -negate \
    -strip -sampling-factor 2x1,1x1,1x1 -interlace none -quality 90 assets/builtin.jpg
identify assets/builtin.jpg
