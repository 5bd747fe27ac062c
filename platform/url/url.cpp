// placeholder until the url layer lands
