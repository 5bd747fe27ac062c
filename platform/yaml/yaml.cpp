// placeholder until the yaml layer lands
