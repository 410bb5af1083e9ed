-- The pirate's move, decided once a frame by the game.
--
-- The game runs this whole file again before every decision, so it only defines things.
-- NextMove(enemy, dx, dy, dz) receives the enemy (pass it back unchanged) and the enemy's position
-- minus the player's. It answers by calling _NextMove(enemy, x, y, z) exactly once:
--   x  sideways input, -1 .. 1
--   y  ignored by the game
--   z  forward input, -1 .. 1; -1 walks the way the enemy faces, and the game keeps turning the
--      enemy towards the player, so -1 closes in.

-- Beyond this distance the pirate charges straight at the player.
local chargeDistance = 8.0
-- Within it he circles the player, drifting closer, until he is this close and stands his ground.
local standDistance = 2.0
-- How much of the circling input pulls inwards.
local circleInwardInput = -0.4

-- Chooses the pirate's input from where he stands relative to the player.
function NextMove(enemy, dx, dy, dz)
  -- Height does not count: the pirate may stand on the ship's deck above the player.
  local distance = math.sqrt(dx * dx + dz * dz)
  if distance > chargeDistance then
    _NextMove(enemy, 0.0, 0.0, -1.0)
  elseif distance > standDistance then
    _NextMove(enemy, 1.0, 0.0, circleInwardInput)
  else
    _NextMove(enemy, 0.0, 0.0, 0.0)
  end
end
