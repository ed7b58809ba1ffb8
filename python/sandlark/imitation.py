"""The guided form fitted to play as the simple prediction: a start for PPO that already
answers every built-in's shots, where a start from nothing must first learn to reach the ball.

The guided form reads the prediction's answer among its features (its target, then its jump),
so playing as the prediction is a function of those two alone: the first layer reads nothing
else (its other weights stay zero, for PPO to move), and the network is fitted by Adam to run
where the prediction runs and to jump, at a firm logit, exactly when it jumps. The fit draws its
own inputs from a generator of its own, so the same width gives the same weights on every run.
"""

from . import _sandlark

TARGET = _sandlark.residual_form["target_feature"]
JUMP = _sandlark.residual_form["jump_feature"]
SCALE = _sandlark.residual_form["feature_scale"]
HALF = _sandlark.half_court / 2.0  # the plain and guided forms run to HALF + HALF tanh(output)
JUMP_LOGIT = 6.0  # a drawn jump then differs from the prediction's once in 400 decisions
STEPS = 6000
BATCH = 4096


def prediction_weights(torch, width, steps=STEPS):
    """The guided form's weights, `width` units a layer, fitted to play as the prediction
    (a float32 array, as sandlark.Policy holds them). Leaves torch's global generator seeded
    as it found it."""
    from . import ppo

    state = torch.random.get_rng_state()
    try:
        torch.manual_seed(0)
        actor, _ = ppo.networks(torch, "guided", 0.0, width)
    finally:
        torch.random.set_rng_state(state)
    reads = torch.zeros(actor[0].in_features)
    reads[[TARGET, JUMP]] = 1.0
    draws = torch.Generator().manual_seed(1)
    optimiser = torch.optim.Adam(actor.parameters(), lr=3e-3)
    schedule = torch.optim.lr_scheduler.CosineAnnealingLR(optimiser, steps)
    with torch.no_grad():
        actor[0].weight.mul_(reads)
        actor[-1].weight.normal_(0.0, 0.1, generator=draws)
    for _ in range(steps):
        # Targets beyond both ends of the half, where the prediction sometimes sends the player;
        # the network's reach is the half itself.
        target = torch.rand(BATCH, generator=draws) * 24.0 - 2.0
        jump = (torch.rand(BATCH, generator=draws) < 0.5).float()
        features = torch.zeros(BATCH, actor[0].in_features)
        features[:, TARGET], features[:, JUMP] = target / SCALE, jump
        out = actor(features)
        ran = HALF + HALF * torch.tanh(out[:, 0])
        loss = ((ran - target.clamp(0.0, 2.0 * HALF)) ** 2).mean() + \
            ((out[:, 1] - JUMP_LOGIT * (2.0 * jump - 1.0)) ** 2).mean()
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        schedule.step()
        with torch.no_grad():
            actor[0].weight.mul_(reads)
    return ppo.actor_weights(actor)
