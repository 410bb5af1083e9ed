-- Half-widths, per axis, of the box around the player's centre in which jump particles appear.
-- x and z match the player's capsule radius (0.5), so the burst rises from the player's own
-- footprint; y keeps it a flat band.
spread = {
  x = 0.5,
  y = 0.25,
  z = 0.5,
}
